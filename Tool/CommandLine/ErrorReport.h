// How a subcommand ends with an error: the message on stderr, and for a front end that asked
// for JSON the same on stdout as {"error", "exit_code"}; and how it knows its result was printed.
#pragma once

#include <optional>
#include <string>

#include "ExitCode.h"

namespace KerfixTool {

// Returns `code`, for the caller to exit with.
ExitCode ReportError(ExitCode code, const std::string& message, bool json);

// Sends what was printed to stdout on its way; why it could not be written (a full disk), if
// so. The result on stdout is part of a run: a run that could not print it has failed.
std::optional<std::string> StandardOutputProblem();

} // namespace KerfixTool
