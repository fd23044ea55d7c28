#include "ErrorReport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

namespace KerfixTool {

ExitCode ReportError(ExitCode code, const std::string& message, bool json)
{
    std::cerr << "kerfix: " << message << "\n";
    if (json) std::cout << nlohmann::json{{"error", message}, {"exit_code", int(code)}}.dump(2) << "\n";
    return code;
}

std::optional<std::string> StandardOutputProblem()
{
    // No errno cleared first: a write that failed earlier, when the buffer filled, left its reason.
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout) && std::cout.good()) return std::nullopt;
    const int error = errno;
    return error != 0 ? std::strerror(error) : "the write failed";
}

} // namespace KerfixTool
