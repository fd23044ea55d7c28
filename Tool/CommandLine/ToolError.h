// An error of the tool's own outputs and subcommands: the message says what was wrong and what
// to do, the code is what `kerfix` exits with.
#pragma once

#include <stdexcept>
#include <string>

#include "ExitCode.h"

namespace KerfixTool {

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message) : std::runtime_error(message), code(code) {}
    ExitCode code;
};

} // namespace KerfixTool
