#include "CancelOnSignal.h"

#include <pthread.h>
#include <signal.h>

namespace KerfixTool {

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) sigaddset(&set, signal);
    sigaddset(&set, SIGUSR1); // ends the watcher
    return set;
}
} // namespace

CancelOnSignal::CancelOnSignal(std::function<void(int)> cancelFunction) : cancel(std::move(cancelFunction))
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher = std::thread([this, set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || signal == SIGUSR1) return;
            int none = 0;
            interrupted.compare_exchange_strong(none, signal);
            cancel(signal);
        }
    });
}

CancelOnSignal::~CancelOnSignal()
{
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    // The work it could cancel is over, and what is left is to finish: a signal from now on
    // (or pending since the watcher ended) is ignored rather than allowed to end a process
    // whose output is already whole with the code of a cancel.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : kStopSignals) sigaction(signal, &ignore, nullptr);
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace KerfixTool
