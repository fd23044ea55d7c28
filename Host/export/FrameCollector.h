// The export's render client: receives the rendered frames in any order on the render
// threads and hands them out in time order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include <luxel.h>

namespace exporting {

class FrameCollector final : public luxel::IRenderFrameClient {
public:
    static constexpr std::string_view kInterfaceName = "exporting::FrameCollector";

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;

    void FrameRendered(std::uint64_t requestId, const tessera::TickTime& time,
                       hubkit::classref::InterfaceRef<plinth::IVideoFrame> frame) override;
    void RenderNotice(std::int32_t notice) override;
    void FrameFailed(std::uint64_t requestId, const tessera::TickTime& time) override;

    // Waits for the answer for `time` and takes it; empty when that frame failed.
    hubkit::classref::InterfaceRef<plinth::IVideoFrame> Take(const tessera::TickTime& time);

private:
    void Store(const tessera::TickTime& time, hubkit::classref::InterfaceRef<plinth::IVideoFrame> frame);

    std::mutex mutex;
    std::condition_variable arrived;
    std::map<tessera::TickTime, hubkit::classref::InterfaceRef<plinth::IVideoFrame>> frames;
};

} // namespace exporting
