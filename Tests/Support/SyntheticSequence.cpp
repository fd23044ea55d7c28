/*
 * Assembles sequences from plain settings and clip lists, and asks the host for a renderer that
 * reads such a sequence through its cutlist provider interface.
 */
#include "Support/SyntheticSequence.h"

namespace KerfixTest {

spindle::SequenceSettings VideoSequenceSettings(tessera::FrameRate rate, const plinth::FrameRect& rect)
{
    spindle::SequenceSettings settings;
    settings.videoFrameRate = rate;
    settings.videoFrameRect = rect;
    return settings;
}

hubkit::classref::InterfaceRef<spindle::Sequence> MakeVideoSequence(const spindle::SequenceSettings& settings,
                                                                    const std::vector<VideoClip>& clips)
{
    const hubkit::classref::InterfaceRef<spindle::Sequence> sequence = spindle::Sequence::Create(settings);
    std::uint32_t tracks = 0;
    // Tracks are added until the clip's own exists, so clips may name them in any order: a first
    // clip on track 2 creates tracks 0, 1 and 2.
    for (const VideoClip& clip : clips) {
        while (tracks <= clip.track) tracks = sequence->AddTrack(spindle::kMediaType_Video) + 1;
        sequence->AddVideoClip(clip.track, clip.start, clip.duration, clip.sourceIn, clip.source);
    }
    // Without clips the sequence still gets one video track.
    if (tracks == 0) sequence->AddTrack(spindle::kMediaType_Video);
    return sequence;
}

hubkit::classref::InterfaceRef<luxel::IAcceleratedSequenceRenderer> HostRendererOf(
    const hubkit::classref::InterfaceRef<spindle::Sequence>& sequence, bool forExport)
{
    // The renderer ID is looked up at each call, so the renderer follows the host's current
    // choice.
    return luxel::CreateAcceleratedRenderer(
        luxel::GetCurrentAcceleratedSequenceRendererID(),
        hubkit::classref::InterfaceRef<plinth::IRenderableCutlistProvider>(sequence), forExport);
}

} // namespace KerfixTest
