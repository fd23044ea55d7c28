// Turns SIGINT and SIGTERM into a call of a cancel function on a thread of its own, never
// inside a signal handler. Construct it before starting any other thread, so that the signals
// are blocked everywhere else and delivered to its thread only. Once it is destroyed the
// process ignores them: what remains is to finish.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace KerfixTool {

class CancelOnSignal {
public:
    explicit CancelOnSignal(std::function<void()> cancel);
    ~CancelOnSignal();
    CancelOnSignal(const CancelOnSignal&) = delete;
    CancelOnSignal& operator=(const CancelOnSignal&) = delete;

    bool Interrupted() const { return interrupted.load(); }

private:
    std::function<void()> cancel;
    std::atomic<bool> interrupted{false};
    std::thread watcher;
};

} // namespace KerfixTool
