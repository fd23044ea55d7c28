// Runs a program as a user would from a shell, for end-to-end tests of the kerfix tool.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KerfixTest {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `arguments` (the program first) with no shell in between, standard input closed,
// and collects both outputs. With `interruptAfter`, the program gets SIGINT after that long,
// as from Ctrl-C.
CommandResult RunCommand(const std::vector<std::string>& arguments,
                         std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt);

// Runs `arguments` as RunCommand does but in `workingFolder`, handing each line of the
// program's standard output to `onLine` as it comes, with the program's process id (to signal
// it); when `onLine` returns false the pipe is closed and nothing more is read. `out` holds the
// lines read.
CommandResult RunCommandReadingLines(const std::vector<std::string>& arguments, const std::string& workingFolder,
                                     const std::function<bool(int process, const std::string& line)>& onLine);

// A fresh temporary folder, removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

} // namespace KerfixTest
