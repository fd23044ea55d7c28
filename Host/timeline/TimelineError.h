// The error raised when a timeline cannot be read, represented or written: the message names
// the file and the first thing in it that is the trouble, and says what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace timeline {

class TimelineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace timeline
