#pragma once

#include <atomic>
#include <map>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <luxel.h>

#include "VideoAnalysis/IActionAnalyzer.h"
#include "VideoAnalysis/IVideoAnalyzer.h"

namespace Kerfix {

// The 64-bit code of the 8-bit "vuya" pixel format the frames are rendered in.
inline constexpr std::uint64_t kAnalysisPixelFormat = 0x0008018161797576;

class VideoAnalyzer final : public IVideoAnalyzer, public luxel::IRenderFrameClient {
public:
    VideoAnalyzer();

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;

    std::uint32_t Analyze(hubkit::classref::InterfaceRef<spindle::ISequence> sequence, std::int32_t maxWidth,
                          hubkit::classref::InterfaceRef<IActionData>& actionCurve) override;
    void SetProgressCallback(const boost::function<void(float)>& callback) override;
    void Cancel() override;

    virtual hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference();

    // Render client: called on the host's render threads, several at once, in any order.
    void FrameRendered(std::uint64_t requestId, const tessera::TickTime& time,
                       hubkit::classref::InterfaceRef<plinth::IVideoFrame> frame) override;
    void RenderNotice(std::int32_t notice) override;
    void FrameFailed(std::uint64_t requestId, const tessera::TickTime& time) override;

private:
    using PendingFrames =
        std::map<tessera::TickTime, hubkit::classref::InterfaceRef<plinth::IVideoFrame>, std::less<tessera::TickTime>,
                 hubkit::allocator::STLAllocator<
                     std::pair<const tessera::TickTime, hubkit::classref::InterfaceRef<plinth::IVideoFrame>>>>;

    // One answer: keeps the frame (empty for a failure) and measures every frame that is now
    // next in time order.
    void OnFrame(const tessera::TickTime& time, hubkit::classref::InterfaceRef<plinth::IVideoFrame> frame);
    // The finished fraction of the span; under frameMutex.
    float Progress() const;
    // Ends the render frame's hold on this analyzer once every request has been answered,
    // so that the two release each other.
    void ReleaseClientRole();

    hubkit::classref::InterfaceRef<luxel::IRenderFrame> renderFrame;
    hubkit::classref::InterfaceRef<IActionAnalyzer> actionAnalyzer;
    hubkit::classref::InterfaceRef<IActionData> actionData;
    tessera::TickTime frameDuration;
    // The span's start, so that progress is the finished fraction of spans that start late.
    tessera::TickTime startTime;
    tessera::TickTime nextTime;
    tessera::TickTime endTime;
    PendingFrames pendingFrames;
    boost::function<void(float)> progressCallback;
    hubkit::threads::Gate framesDone;
    hubkit::threads::RecursiveMutex frameMutex;
    std::atomic<std::int32_t> requestsInFlight;
    boost::posix_time::ptime lastProgressReport;
    std::atomic<bool> cancelled;
};

} // namespace Kerfix
