#include "CancelOnSignal.h"

#include <pthread.h>
#include <signal.h>

namespace KerfixTool {

namespace {
sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1); // ends the watcher
    return set;
}
} // namespace

CancelOnSignal::CancelOnSignal(std::function<void()> cancelFunction) : cancel(std::move(cancelFunction))
{
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher = std::thread([this, set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || signal == SIGUSR1) return;
            interrupted.store(true);
            cancel();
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
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGTERM, &ignore, nullptr);
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace KerfixTool
