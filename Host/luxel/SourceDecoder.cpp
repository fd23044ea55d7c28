#include "SourceDecoder.h"

#include <exception>

namespace luxel {

namespace {

struct DecoderRegistry {
    std::mutex mutex;
    std::map<const media::IVideoSource*, std::weak_ptr<SourceDecoder>> decoders;
};

DecoderRegistry& Decoders()
{
    static DecoderRegistry* registry = new DecoderRegistry; // outlives every render thread
    return *registry;
}

} // namespace

std::shared_ptr<SourceDecoder> SourceDecoder::For(const std::shared_ptr<media::IVideoSource>& source)
{
    DecoderRegistry& registry = Decoders();
    std::lock_guard lock(registry.mutex);
    std::weak_ptr<SourceDecoder>& entry = registry.decoders[source.get()];
    std::shared_ptr<SourceDecoder> decoder = entry.lock();
    if (!decoder) {
        // A source that has gone leaves an expired entry; its address may have been reused.
        std::erase_if(registry.decoders, [](const auto& item) { return item.second.expired(); });
        decoder = std::make_shared<SourceDecoder>(source);
        registry.decoders[source.get()] = decoder;
    }
    return decoder;
}

SourceDecoder::SourceDecoder(std::shared_ptr<media::IVideoSource> source) : source(std::move(source)) {}

SourceDecoder::Picture SourceDecoder::Decode(const tessera::TickTime& sourceTime)
{
    std::lock_guard lock(decodeMutex);
    try {
        return source->PictureAt(sourceTime);
    } catch (const std::exception&) {
        return nullptr; // a picture that cannot be decoded renders as a failed frame
    }
}

void SourceDecoder::Enqueue(Job job)
{
    Schedule start;
    {
        std::lock_guard lock(jobsMutex);
        if (!running) {
            running = true;
            start = job.schedule;
        }
        const tessera::TickTime time = job.sourceTime;
        jobs.emplace(time, std::move(job));
    }
    if (start) start([self = shared_from_this()] { self->RunNext(); });
}

void SourceDecoder::RunNext()
{
    Job job;
    {
        std::lock_guard lock(jobsMutex);
        auto first = jobs.begin();
        job = std::move(first->second);
        jobs.erase(first);
    }
    Picture picture = job.cancelled && job.cancelled() ? nullptr : Decode(job.sourceTime);
    job.done(std::move(picture));

    // One decode per turn, then the strand queues behind the work it made ready, on the
    // thread pool of the next job.
    Schedule next;
    {
        std::lock_guard lock(jobsMutex);
        if (jobs.empty()) {
            running = false;
            return;
        }
        next = jobs.begin()->second.schedule;
    }
    next([self = shared_from_this()] { self->RunNext(); });
}

} // namespace luxel
