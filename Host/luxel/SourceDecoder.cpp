#include "SourceDecoder.h"

#include <exception>

namespace luxel {

namespace {

constexpr int kDecodesPerTurn = 32;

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
    // A turn decodes what is queued, up to a bound: FFmpeg's decoding threads stay fed only
    // while packets keep coming, and a turn queued behind other work after every picture would
    // starve them. At the bound the strand queues behind the work it made ready, on the thread
    // pool of the next job, so that one pool's thread is not kept for another's decodes.
    for (int decoded = 0;; ++decoded) {
        Job job;
        Schedule next;
        {
            std::lock_guard lock(jobsMutex);
            if (jobs.empty()) {
                running = false;
                return;
            }
            if (decoded == kDecodesPerTurn) {
                next = jobs.begin()->second.schedule;
            } else {
                auto first = jobs.begin();
                job = std::move(first->second);
                jobs.erase(first);
            }
        }
        if (next) return next([self = shared_from_this()] { self->RunNext(); });
        Picture picture = job.cancelled && job.cancelled() ? nullptr : Decode(job.sourceTime);
        job.done(std::move(picture));
    }
}

} // namespace luxel
