// Sequences of video clips on synthetic (or any) sources, for renderer and analysis tests.
#pragma once

#include <memory>
#include <vector>

#include <luxel.h>

#include "media/IVideoSource.h"
#include "spindle/Sequence.h"

namespace KerfixTest {

struct VideoClip {
    std::uint32_t track = 0;
    tessera::TickTime start;
    tessera::TickTime duration;
    tessera::TickTime sourceIn;
    std::shared_ptr<media::IVideoSource> source;
};

// The settings of a sequence of `rect` at `rate`, starting at 0.
spindle::SequenceSettings VideoSequenceSettings(tessera::FrameRate rate, const plinth::FrameRect& rect);

// A sequence with `settings` and the clips, on as many video tracks as they name.
hubkit::classref::InterfaceRef<spindle::Sequence> MakeVideoSequence(const spindle::SequenceSettings& settings,
                                                                    const std::vector<VideoClip>& clips);

// The host's accelerated renderer of `sequence`, for showing or for an export.
hubkit::classref::InterfaceRef<luxel::IAcceleratedSequenceRenderer> HostRendererOf(
    const hubkit::classref::InterfaceRef<spindle::Sequence>& sequence, bool forExport = false);

} // namespace KerfixTest
