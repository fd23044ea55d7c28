/*
 * Starts a program with posix_spawnp, waits for it and returns its exit code and output.
 * RunCommand sends both outputs to temporary files and reads them after the exit, so the program
 * cannot stall on a full pipe. RunCommandReadingLines pipes standard output to a callback while
 * the program runs and keeps only the error output in a file. Both go through Spawn, which uses up
 * the file actions they prepare.
 */
#include "CommandRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <stdexcept>

extern char** environ;

namespace KerfixTest {

namespace {
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
// Starts `arguments` with `actions` (used up); raises std::runtime_error when it cannot.
pid_t Spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t& actions)
{
    // The pointers borrow from `arguments`, which must name at least the program and outlive the
    // call. posix_spawnp wants a null pointer at the end.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // Destroyed before the result is checked, so that the failing path releases the actions too.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run " + arguments[0]);
    return pid;
}

} // namespace

CommandResult RunCommand(const std::vector<std::string>& arguments, std::optional<std::chrono::milliseconds> interruptAfter)
{
    TemporaryFolder outputs;
    const std::string outPath = outputs.File("out"), errPath = outputs.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn(arguments, actions);
    int status = 0;
    if (interruptAfter) {
        std::this_thread::sleep_for(*interruptAfter);
        // A program that ended sooner stays unreaped until waitpid below, so its process id cannot
        // have passed to another process.
        kill(pid, SIGINT);
    }
    waitpid(pid, &status, 0);
    CommandResult result;
    // A death by signal is reported the way shells do it: SIGINT, number 2, gives 130.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

CommandResult RunCommandReadingLines(const std::vector<std::string>& arguments, const std::string& workingFolder,
                                     const std::function<bool(int process, const std::string& line)>& onLine)
{
    TemporaryFolder outputs;
    const std::string errPath = outputs.File("err");
    int pipeEnds[2];
    // Close-on-exec keeps the program from inheriting the pipe's own ends; the copy that dup2
    // makes as descriptor 1 stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Takes effect in the child alone and before the program starts, so a relative program path
    // with a slash is resolved from `workingFolder`.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    try {
        pid = Spawn(arguments, actions);
    } catch (...) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw;
    }
    // While this process held the write end, read would never report the end of the output.
    close(pipeEnds[1]);
    CommandResult result;
    std::string pending;
    char buffer[4096];
    bool reading = true;
    while (reading) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, std::size_t(got));
        // One read may bring several lines or part of one: "a\nb" followed by "c\n" gives the
        // lines "a" and "bc". Once `onLine` returns false, complete lines still in `pending` are
        // not delivered either.
        for (std::size_t end; reading && (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            result.out += line + "\n";
            reading = onLine(pid, line);
        }
    }
    // Closed before the wait: a program that goes on writing then gets SIGPIPE or a write error,
    // where it could otherwise block on a full pipe and keep waitpid from returning.
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = ReadAll(errPath);
    return result;
}

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, which then
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kerfix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace KerfixTest
