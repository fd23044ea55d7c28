/*
 * Turns the text of --protect into a time range inside the input. Both ends go through
 * TargetDuration::ParseLength, and its errors are thrown again with the option and its text in
 * front.
 */
#include "ProtectedRange.h"

#include <string>

#include "TargetDuration.h"
#include "TimeText.h"

namespace KerfixTool {

tessera::TimeRange ProtectedRange::Parse(std::string_view text, const tessera::TickTime& duration,
                                         const tessera::FrameRate& frameRate)
{
    const std::string quoted = "--protect '" + std::string(text) + "': ";
    const std::size_t dash = text.find('-');
    // Exactly one dash is allowed, so neither end can carry a minus sign.
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos)
        throw TargetDurationError(quoted + "give IN-OUT, for example 00:00:25:00-00:00:30:00 or 25s-30s");
    tessera::TickTime in, out;
    try {
        in = TargetDuration::ParseLength(text.substr(0, dash), frameRate);
        out = TargetDuration::ParseLength(text.substr(dash + 1), frameRate);
    } catch (const TargetDurationError& e) {
        throw TargetDurationError(quoted + e.what());
    }
    if (out <= in) throw TargetDurationError(quoted + "OUT must come after IN");
    if (in >= duration)
        throw TargetDurationError(quoted + "starts after the input's end at " + Seconds(duration) + " s");
    // An OUT past the end is cut back to it: 25s-30s on a 28 s input protects 25 s to 28 s.
    return tessera::TimeRange::CreateUsingEnd(in, out < duration ? out : duration);
}

} // namespace KerfixTool
