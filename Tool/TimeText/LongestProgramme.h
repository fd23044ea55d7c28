// The longest programme the tool takes anywhere, as timelines are held to: captions, time maps
// and the times asked of them beyond it are refused rather than left to overflow.
#pragma once

#include <tessera.h>

namespace KerfixTool {

constexpr std::int64_t kLongestProgrammeHours = 1000;
constexpr tessera::TickTime kLongestProgramme =
    tessera::TickTime::FromTicks(kLongestProgrammeHours * 3600 * tessera::kTicksPerSecond);

} // namespace KerfixTool
