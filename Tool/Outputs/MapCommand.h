// `kerfix map MAP TIME...`: where each TIME of the sequence before the carve plays after it,
// through a time map written by `kerfix carve --map`. TIME takes the absolute forms of --to
// (seconds, HH:MM:SS.mmm, timecode HH:MM:SS:FF at the map's frame rate, frames 900f). One
// line per time on stdout: "12.500s (312f) → 12.000s (300f)"; with `json`, an array of
// {"time", "frame", "mapped_time", "mapped_frame"}, and an error as {"error", "exit_code"}.
#pragma once

#include <string>
#include <vector>

#include "ExitCode.h"

namespace KerfixTool {

class MapCommand {
public:
    MapCommand(std::string mapPath, std::vector<std::string> times, bool json);
    // Messages go to stderr.
    ExitCode Run() const;

private:
    std::string mapPath;
    std::vector<std::string> times;
    bool json;
};

} // namespace KerfixTool
