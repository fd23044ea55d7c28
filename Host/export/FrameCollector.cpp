/*
 * Passes frames from the render threads to the one that encodes, through a map keyed by frame time
 * and guarded by a mutex. A failed frame is stored as an empty reference, so Take wakes for it too
 * instead of waiting on.
 */
#include "FrameCollector.h"

namespace exporting {

hubkit::utility::ImmutableString FrameCollector::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<FrameCollector>();
}

void* FrameCollector::QueryInterface(std::string_view name)
{
    luxel::IRenderFrameClient* client = this;
    return hubkit::classref::QueryAmong(name, {{kInterfaceName, client}, {luxel::IRenderFrameClient::kInterfaceName, client}});
}

void FrameCollector::FrameRendered(std::uint64_t, const tessera::TickTime& time,
                                   hubkit::classref::InterfaceRef<plinth::IVideoFrame> frame)
{
    Store(time, std::move(frame));
}

void FrameCollector::RenderNotice(std::int32_t) {}

void FrameCollector::FrameFailed(std::uint64_t, const tessera::TickTime& time)
{
    Store(time, nullptr);
}

void FrameCollector::Store(const tessera::TickTime& time, hubkit::classref::InterfaceRef<plinth::IVideoFrame> frame)
{
    {
        std::lock_guard lock(mutex);
        // emplace keeps the entry already there, so a second answer for a time not yet taken is
        // dropped.
        frames.emplace(time, std::move(frame));
    }
    arrived.notify_all();
}

hubkit::classref::InterfaceRef<plinth::IVideoFrame> FrameCollector::Take(const tessera::TickTime& time)
{
    std::unique_lock lock(mutex);
    // There is no timeout: the time must equal one that was requested, tick for tick, and be taken
    // once per answer, or this waits on.
    arrived.wait(lock, [&] { return frames.count(time) != 0; });
    auto found = frames.find(time);
    hubkit::classref::InterfaceRef<plinth::IVideoFrame> frame = std::move(found->second);
    frames.erase(found);
    return frame;
}

} // namespace exporting
