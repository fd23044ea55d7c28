// How the tool writes times in its messages and files.
#pragma once

#include <cstdint>
#include <string>

#include <tessera.h>

namespace KerfixTool {

// Seconds with three decimals: "12.345".
std::string Seconds(const tessera::TickTime& t);

// The timecode of the frame that holds `t` on a clock at `rate` whose time 0 reads
// `startFrame`: HH:MM:SS:FF, or HH:MM:SS;FF drop-frame (29.97 and 59.94 skip two or four
// numbers at each minute but every tenth). The hours wrap at 24.
std::string Timecode(const tessera::TickTime& t, const tessera::FrameRate& rate, std::int64_t startFrame = 0,
                     bool dropFrame = false);

} // namespace KerfixTool
