// Counting the host objects still alive, to show that a piece of work leaks none.
#pragma once

#include <cstddef>
#include <string>

namespace KerfixTest {

// Live registered objects now.
std::size_t LiveObjectCount();
// The type names of the live registered objects, comma-separated, for failure messages.
std::string LiveObjectNames();

} // namespace KerfixTest
