// One track of a sequence's audio track group seen as a group of its own, mixed at a channel
// count of its own: what the host's audio generator renders for an output stream that carries
// that track alone. The track is shared, not copied: edits to it show.
#pragma once

#include <cstdint>

#include <spindle.h>

namespace exporting {

class AudioTrackView final : public spindle::ITrackGroup, public spindle::IAudioRenderable {
public:
    static constexpr std::string_view kInterfaceName = "exporting::AudioTrackView";

    // `group` is an audio track group with a track at `trackIndex`.
    AudioTrackView(hubkit::classref::InterfaceRef<spindle::ITrackGroup> group, std::uint32_t trackIndex,
                   std::uint32_t channelCount);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;

    spindle::MediaType GetMediaType() const override;
    std::uint32_t GetTrackCount() const override;
    hubkit::classref::InterfaceRef<spindle::IClipTrack> GetTrack(std::uint32_t index) const override;

    std::uint64_t GetChannelCount() const override;
    tessera::FrameRate GetSampleRate() const override;
    std::int32_t CreateAudioGenerator(const hubkit::classref::InterfaceRef<chorale::IChoraleFactory>& factory,
                                      const hubkit::classref::InterfaceRef<chorale::IAudioRenderContext>& context,
                                      hubkit::classref::InterfaceRef<chorale::IAudioGenerator>& outGenerator,
                                      spindle::ProxyFlag proxyFlag, spindle::AudioGeneratorOptions& options) override;

private:
    hubkit::classref::InterfaceRef<spindle::ITrackGroup> group;
    std::uint32_t trackIndex;
    std::uint32_t channelCount;
};

} // namespace exporting
