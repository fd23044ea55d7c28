// The still stretches of an action curve that a carve keeps intact.
#pragma once

#include <cstdint>

#include "ActionCurves/IActionData.h"
#include "CutOptimisation/ICutOptimizer.h"

namespace Kerfix {

// Runs of frames whose 5-frame median is below 1.5, as (first frame, frame count): a run that
// ends before the last frame counts when it is at least `minFrames` long, one that reaches the
// last frame only when it is longer.
FrameRangeList FindStillRuns(const hubkit::classref::InterfaceRef<IActionData>& curve, std::int64_t minFrames);

} // namespace Kerfix
