// The --to argument of `kerfix carve`: the duration the carve must reach, absolute or as a
// change of the present duration.
//
//   30, 29.97s, 1.5s          seconds
//   00:01:30.500, 01:30.5     hours:minutes:seconds(.fraction), minutes:seconds
//   00:00:29:29               timecode at the sequence's frame rate (';' before the frames:
//                             drop-frame, for 29.97 and 59.94)
//   900f                      frames at the sequence's frame rate
//   -10%, +5%                 a change in percent of the present duration
//   +2s, -1.5, -30f, -00:00:02.000
//                             a change by a duration in any of the forms above
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <tessera.h>

namespace KerfixTool {

class TargetDurationError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class TargetDuration {
public:
    // The target for a span of `current` at `frameRate`. Raises TargetDurationError saying
    // what was wrong with `text` and which forms are accepted.
    static tessera::TickTime Parse(std::string_view text, const tessera::TickTime& current,
                                   const tessera::FrameRate& frameRate);
    // A length or a time from the start in any of the forms above but a change.
    static tessera::TickTime ParseLength(std::string_view text, const tessera::FrameRate& frameRate);
};

} // namespace KerfixTool
