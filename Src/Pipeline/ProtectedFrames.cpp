#include "Pipeline/ProtectedFrames.h"

namespace Kerfix {

FrameRangeList ProtectedFrames(const std::vector<tessera::TimeRange>& ranges, const tessera::TickTime& spanStart,
                               const tessera::FrameRate& rate)
{
    FrameRangeList frames;
    for (const tessera::TimeRange& range : ranges) {
        if (range.GetDuration() <= tessera::TickTime()) continue;
        const std::int64_t first = (range.GetStart() - spanStart).ToFrame64(rate);
        // The frame after the last one the range touches: a partly covered frame counts.
        const std::int64_t end = (range.GetEnd() - spanStart - tessera::TickTime::FromTicks(1)).ToFrame64(rate) + 1;
        frames.emplace_back(first, end - first + 1);
    }
    return frames;
}

} // namespace Kerfix
