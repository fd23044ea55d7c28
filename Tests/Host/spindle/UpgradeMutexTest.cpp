/*
 * Checks that the one shared upgrade lock can be taken twice by its holder and lets another thread
 * in only after two unlocks.
 */
#include <spindle.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using spindle::GetSpindleUpgradeLock;
using spindle::UpgradeMutex;

TEST(UpgradeMutex, IsReentrantForItsHolderAndExcludesOthers)
{
    UpgradeMutex& lock = GetSpindleUpgradeLock();
    EXPECT_EQ(&lock, &GetSpindleUpgradeLock());
    lock.Lock(nullptr);
    lock.Lock("again"); // the holder locks it a second time without waiting

    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.Lock(nullptr);
        entered = true;
        lock.Unlock();
    });
    lock.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "another thread got in while the lock was still held once";
    lock.Unlock();
    // The join has to follow the second Unlock, or it would wait forever for a thread that cannot
    // get the lock.
    other.join();
    EXPECT_TRUE(entered);
}
