/*
 * Presents one track of a group as a group with a single track, passing track and sample rate
 * through from the wrapped group and answering with its own channel count. CreateAudioGenerator
 * hands the view itself to the factory, so the generator sees that one track and that width. The
 * view holds no sound or state of its own beyond its three construction values.
 */
#include "AudioTrackView.h"

#include <chorale.h>

namespace exporting {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;

AudioTrackView::AudioTrackView(InterfaceRef<spindle::ITrackGroup> group, std::uint32_t trackIndex,
                               std::uint32_t channelCount)
    : group(std::move(group)), trackIndex(trackIndex), channelCount(channelCount)
{
}

hubkit::utility::ImmutableString AudioTrackView::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<AudioTrackView>();
}

void* AudioTrackView::QueryInterface(std::string_view name)
{
    // ITrackGroup and IAudioRenderable are separate bases with different addresses, so each name
    // needs its own cast before the pointer becomes void. Asking by the view's own name gives the
    // ITrackGroup pointer.
    return hubkit::classref::QueryAmong(
        name, {{kInterfaceName, static_cast<spindle::ITrackGroup*>(this)},
               {spindle::ITrackGroup::kInterfaceName, static_cast<spindle::ITrackGroup*>(this)},
               {spindle::IAudioRenderable::kInterfaceName, static_cast<spindle::IAudioRenderable*>(this)}});
}

spindle::MediaType AudioTrackView::GetMediaType() const
{
    return spindle::kMediaType_Audio;
}

std::uint32_t AudioTrackView::GetTrackCount() const
{
    return 1;
}

InterfaceRef<spindle::IClipTrack> AudioTrackView::GetTrack(std::uint32_t index) const
{
    // Index 0 of the view is trackIndex of the group: a view made for track 2 answers index 0 with
    // the group's track 2.
    return index == 0 ? group->GetTrack(trackIndex) : nullptr;
}

std::uint64_t AudioTrackView::GetChannelCount() const
{
    return channelCount;
}

tessera::FrameRate AudioTrackView::GetSampleRate() const
{
    return QueryInterfaceRef<spindle::IAudioRenderable>(group)->GetSampleRate();
}

std::int32_t AudioTrackView::CreateAudioGenerator(const InterfaceRef<chorale::IChoraleFactory>& factory,
                                                  const InterfaceRef<chorale::IAudioRenderContext>& context,
                                                  InterfaceRef<chorale::IAudioGenerator>& outGenerator,
                                                  spindle::ProxyFlag, spindle::AudioGeneratorOptions&)
{
    // AudioMixRenderer takes a negative result as failure.
    if (!factory) return -1;
    // The reference shares ownership with those already held on the view, so the view must have
    // been created as a shared object, as CreateObjectRef does in SequenceExporter.
    const InterfaceRef<spindle::ITrackGroup> self(static_cast<spindle::ITrackGroup*>(this), GetSharedFromThis());
    return factory->CreateAudioGenerator(self, context, outGenerator);
}

} // namespace exporting
