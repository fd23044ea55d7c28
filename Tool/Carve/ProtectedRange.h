// The --protect argument of `kerfix carve`: IN-OUT, a stretch of the input in which no cut may
// fall, each end in any absolute form of --to (seconds, HH:MM:SS.mmm, timecode HH:MM:SS:FF,
// frames), counted from the input's start; OUT is exclusive.
#pragma once

#include <string_view>

#include <tessera.h>

namespace KerfixTool {

class ProtectedRange {
public:
    // The range of `text` within an input of `duration` at `frameRate`, from 0. Raises
    // TargetDurationError saying what was wrong.
    static tessera::TimeRange Parse(std::string_view text, const tessera::TickTime& duration,
                                    const tessera::FrameRate& frameRate);
};

} // namespace KerfixTool
