// How a subcommand ends with an error: the message on stderr, and for a front end that asked
// for JSON the same on stdout as {"error", "exit_code"}.
#pragma once

#include <string>

#include "ExitCode.h"

namespace KerfixTool {

// Returns `code`, for the caller to exit with.
ExitCode ReportError(ExitCode code, const std::string& message, bool json);

} // namespace KerfixTool
