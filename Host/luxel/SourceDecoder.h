// Decodes the pictures of one source, one at a time: a source decodes sequentially, so the
// decoder is a strand. Its queued decodes run earliest source time first; a job that finds the
// strand idle starts it on a render thread that the job names, and the strand keeps that thread
// while decodes are queued. A render thread never waits for a busy source: it queues the decode
// and goes on. Scaling and packing happen elsewhere, in parallel.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <tessera.h>

#include "media/IVideoSource.h"

namespace luxel {

class SourceDecoder : public std::enable_shared_from_this<SourceDecoder> {
public:
    using Picture = std::shared_ptr<const media::IPicture>;
    // Runs a task on a render thread.
    using Schedule = std::function<void(std::function<void()>)>;

    struct Job {
        tessera::TickTime sourceTime;
        // Asked just before decoding; true skips the decode and delivers no picture.
        std::function<bool()> cancelled;
        // Receives the picture (null when there is none), on the thread that decoded it.
        std::function<void(Picture)> done;
        // Where the strand starts when this job finds it idle; it must stay able to run tasks
        // until `done` has been called.
        Schedule schedule;
    };

    // The decoder of `source`, shared by every renderer and render frame that reads it.
    static std::shared_ptr<SourceDecoder> For(const std::shared_ptr<media::IVideoSource>& source);
    explicit SourceDecoder(std::shared_ptr<media::IVideoSource> source);
    SourceDecoder(const SourceDecoder&) = delete;
    SourceDecoder& operator=(const SourceDecoder&) = delete;

    // Decodes on the calling thread, after the decode that is running, if any. Null when the
    // source has no picture there or fails.
    Picture Decode(const tessera::TickTime& sourceTime);
    // Queues a decode.
    void Enqueue(Job job);

private:
    void RunNext();

    std::shared_ptr<media::IVideoSource> source;
    std::mutex decodeMutex;
    std::mutex jobsMutex;
    std::multimap<tessera::TickTime, Job> jobs;
    bool running = false;
};

} // namespace luxel
