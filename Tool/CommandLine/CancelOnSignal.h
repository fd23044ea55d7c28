// Turns every signal that asks a program to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE)
// into a call of a cancel function on a thread of its own, never inside a signal handler.
// Construct it before starting any other thread, so that the signals are blocked everywhere
// else and delivered to its thread only; a write to a closed pipe then fails with EPIPE in the
// writing thread instead of ending the process. A file-size limit (SIGXFSZ) likewise makes
// writes fail with EFBIG, reported as the write's error. Once it is destroyed the process
// ignores them: what remains is to finish.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace KerfixTool {

class CancelOnSignal {
public:
    // `cancel` gets the signal's number.
    explicit CancelOnSignal(std::function<void(int signal)> cancel);
    ~CancelOnSignal();
    CancelOnSignal(const CancelOnSignal&) = delete;
    CancelOnSignal& operator=(const CancelOnSignal&) = delete;

    // The first signal that came, or 0.
    int Signal() const { return interrupted.load(); }

private:
    std::function<void(int)> cancel;
    std::atomic<int> interrupted{0};
    std::thread watcher;
};

} // namespace KerfixTool
