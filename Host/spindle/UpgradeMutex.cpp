#include <spindle.h>

namespace spindle {

// The name only labels the holder for diagnostics on other hosts; a null name is normal.
void UpgradeMutex::Lock(const char* name)
{
    mutex.lock();
}

void UpgradeMutex::Unlock()
{
    mutex.unlock();
}

UpgradeMutex& GetSpindleUpgradeLock()
{
    static UpgradeMutex lock;
    return lock;
}

} // namespace spindle
