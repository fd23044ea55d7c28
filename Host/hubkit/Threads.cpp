#include <hubkit.h>

namespace hubkit::threads {

Gate::Gate(bool open) : isOpen(open) {}

void Gate::Open()
{
    {
        std::lock_guard lock(mutex);
        isOpen = true;
    }
    opened.notify_all();
}

void Gate::Close()
{
    std::lock_guard lock(mutex);
    isOpen = false;
}

bool Gate::PassThroughUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex);
    return opened.wait_until(lock, deadline, [this] { return isOpen; });
}

RecursiveMutex::RecursiveMutex(const char* name) : name(name ? name : "") {}

void RecursiveMutex::Lock(const char* lockName, std::uint32_t timeoutMilliseconds)
{
    if (!mutex.try_lock_for(std::chrono::milliseconds(timeoutMilliseconds))) {
        const std::string who = lockName ? lockName : (name.empty() ? "unnamed mutex" : name);
        throw LockTimeout("could not lock " + who + " within " + std::to_string(timeoutMilliseconds) + " ms");
    }
}

void RecursiveMutex::Unlock()
{
    mutex.unlock();
}

} // namespace hubkit::threads
