// The render threads of one render frame. Two queues: stages of work already under way
// (pictures to compose, source decoders to advance) run before new work is started, so that
// frames in progress finish first and memory stays bounded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace luxel {

class RenderThreadPool : public std::enable_shared_from_this<RenderThreadPool> {
public:
    // Tasks must not throw.
    using Task = std::function<void()>;

    // A pool of `threadCount` threads (at least one), running at once.
    static std::shared_ptr<RenderThreadPool> Create(std::uint32_t threadCount);
    RenderThreadPool() = default;
    RenderThreadPool(const RenderThreadPool&) = delete;
    RenderThreadPool& operator=(const RenderThreadPool&) = delete;

    // A stage of work under way; runs before any start.
    void Post(Task task);
    // Starts new work; runs when no stage is waiting.
    void PostStart(Task task);
    // Work that is waiting elsewhere (on a decoder shared with other pools) and will post a
    // stage here later: the threads stay until it is released.
    void Hold();
    void Release();
    // The threads finish every queued task and held work, then end. Joins them, or lets them
    // end on their own when called on one of them. Once only.
    void Shutdown();
    // True on a thread of any render thread pool.
    static bool OnRenderThread();

private:
    void Run();

    std::mutex mutex;
    std::condition_variable workArrived;
    std::deque<Task> stages;
    std::deque<Task> starts;
    std::int64_t holds = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};

} // namespace luxel
