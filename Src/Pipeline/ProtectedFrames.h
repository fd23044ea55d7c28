// The analysis frames that no cut may touch for the protected ranges of a carve.
#pragma once

#include <vector>

#include <tessera.h>

#include "CutOptimisation/ICutOptimizer.h"

namespace Kerfix {

// For each range of sequence time, the cut indices that would cut inside it or take away or
// repeat one of its frames, as (first frame, frame count) counted from `spanStart` at `rate`.
// A removal at index i takes away frame i − 1 and an insertion repeats frame i, so a range
// over frames [a, b) excludes the indices a … b. Empty and reversed ranges exclude nothing.
FrameRangeList ProtectedFrames(const std::vector<tessera::TimeRange>& ranges, const tessera::TickTime& spanStart,
                               const tessera::FrameRate& rate);

} // namespace Kerfix
