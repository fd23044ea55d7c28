// How the tool writes times in its messages and files.
#pragma once

#include <string>

#include <tessera.h>

namespace KerfixTool {

// Seconds with three decimals: "12.345".
std::string Seconds(const tessera::TickTime& t);

} // namespace KerfixTool
