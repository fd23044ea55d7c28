#include "Support/SyntheticSequence.h"

namespace KerfixTest {

hubkit::classref::InterfaceRef<spindle::Sequence> MakeVideoSequence(const spindle::SequenceSettings& settings,
                                                                    const std::vector<VideoClip>& clips)
{
    const hubkit::classref::InterfaceRef<spindle::Sequence> sequence = spindle::Sequence::Create(settings);
    std::uint32_t tracks = 0;
    for (const VideoClip& clip : clips) {
        while (tracks <= clip.track) tracks = sequence->AddTrack(spindle::kMediaType_Video) + 1;
        sequence->AddVideoClip(clip.track, clip.start, clip.duration, clip.sourceIn, clip.source);
    }
    if (tracks == 0) sequence->AddTrack(spindle::kMediaType_Video);
    return sequence;
}

} // namespace KerfixTest
