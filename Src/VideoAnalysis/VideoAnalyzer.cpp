#include "VideoAnalysis/VideoAnalyzer.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <Kerfix/ResultCodes.h>

namespace Kerfix {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using tessera::TickTime;

namespace {

constexpr std::uint32_t kFrameLockTimeoutMilliseconds = 60000;
// Requests beyond this many unanswered wait for answers, polled at kRequestPollInterval.
constexpr std::int32_t kMaxRequestsInFlight = 129;
constexpr std::chrono::milliseconds kRequestPollInterval(100);
constexpr std::chrono::hours kFramesDoneDeadline(24);
constexpr std::int64_t kProgressIntervalMicroseconds = 1000000;
// How long a cancelled analysis waits for the host to answer its cancelled requests before it
// gives up ending the render frame's hold on it (and so stays alive as its client).
constexpr std::chrono::milliseconds kCancelledAnswersDeadline(60000);
constexpr std::chrono::milliseconds kCancelledAnswersPoll(1);

// Holds frameMutex for a scope, and releases it on the way out of an exception.
class FrameLock {
public:
    explicit FrameLock(hubkit::threads::RecursiveMutex& mutex) : mutex(mutex)
    {
        mutex.Lock(nullptr, kFrameLockTimeoutMilliseconds);
    }
    ~FrameLock() { mutex.Unlock(); }
    FrameLock(const FrameLock&) = delete;
    FrameLock& operator=(const FrameLock&) = delete;

private:
    hubkit::threads::RecursiveMutex& mutex;
};

InterfaceRef<luxel::IRenderFrame> CreateRenderFrame()
{
    const InterfaceRef<hubkit::classref::UnknownBase> instance =
        hubkit::classref::CreateClassInstanceRef(luxel::kRenderFrameClassID);
    if (!instance) return nullptr;
    return QueryInterfaceRef<luxel::IRenderFrame>(instance);
}

// trunc((float(width) / float(sequenceWidth)) × float(sequenceHeight)); 0 for a sequence
// without a picture size.
std::int32_t AnalysisHeight(std::int32_t width, std::int32_t sequenceWidth, std::int32_t sequenceHeight)
{
    const float height = (float(width) / float(sequenceWidth)) * float(sequenceHeight);
    if (!std::isfinite(height)) return 0;
    return static_cast<std::int32_t>(height);
}

} // namespace

InterfaceRef<IVideoAnalyzer> CreateVideoAnalyzer()
{
    return hubkit::classref::CreateObjectRef<IVideoAnalyzer, VideoAnalyzer>();
}

VideoAnalyzer::VideoAnalyzer()
    : renderFrame(CreateRenderFrame()), framesDone(false), frameMutex(), requestsInFlight(0), cancelled(false)
{
}

hubkit::utility::ImmutableString VideoAnalyzer::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<VideoAnalyzer>();
}

void* VideoAnalyzer::QueryInterface(std::string_view name)
{
    return hubkit::classref::QueryAmong(
        name, {{"Kerfix::VideoAnalyzer", static_cast<IVideoAnalyzer*>(this)},
               {"Kerfix::IVideoAnalyzer", static_cast<IVideoAnalyzer*>(this)},
               {"luxel::IRenderFrameClient", static_cast<luxel::IRenderFrameClient*>(this)}});
}

InterfaceRef<hubkit::classref::UnknownBase> VideoAnalyzer::SelfReference()
{
    return hubkit::classref::SelfRef(*this);
}

void VideoAnalyzer::SetProgressCallback(const boost::function<void(float)>& callback)
{
    progressCallback = callback;
}

void VideoAnalyzer::Cancel()
{
    cancelled.store(true, std::memory_order_relaxed);
    if (renderFrame) renderFrame->CancelRequests();
    // With no request answered after the cancel nothing else would open it.
    framesDone.Open();
}

std::uint32_t VideoAnalyzer::Analyze(InterfaceRef<spindle::ISequence> sequence, std::int32_t maxWidth,
                                     InterfaceRef<IActionData>& actionCurve)
{
    requestsInFlight.store(0);
    lastProgressReport = boost::posix_time::microsec_clock::universal_time();
    actionData = CreateActionData(0);
    // Closed first: a cancel that comes after the reset finds the gate closed and opens it.
    framesDone.Close();
    cancelled.store(false, std::memory_order_relaxed);
    const luxel::PixelFormatList formats{kAnalysisPixelFormat};

    const InterfaceRef<spindle::IVideoSegments> segments =
        QueryInterfaceRef<spindle::IVideoSegments>(sequence->GetTrackGroup(spindle::kMediaType_Video));

    const plinth::FrameRect sequenceRect = sequence->GetVideoFrameRect();
    const std::int32_t sequenceWidth = sequenceRect.left + sequenceRect.width;
    const std::int32_t sequenceHeight = sequenceRect.top + sequenceRect.height;
    const std::int32_t width = std::min(maxWidth, sequenceWidth);
    const std::int32_t height = AnalysisHeight(width, sequenceWidth, sequenceHeight);

    renderFrame->SetFrameRect(plinth::FrameRect{0, 0, width, height}, segments->GetFrameDescriptor());
    const InterfaceRef<plinth::IRenderableCutlistProvider> provider =
        QueryInterfaceRef<plinth::IRenderableCutlistProvider>(sequence);
    const InterfaceRef<luxel::IAcceleratedSequenceRenderer> renderer =
        luxel::CreateAcceleratedRenderer(luxel::GetCurrentAcceleratedSequenceRendererID(), provider, false);
    renderFrame->SetRenderer(renderer);
    renderFrame->SetOptionD(true);
    renderFrame->SetVideoSetting(sequence->GetVideoSetting());
    renderFrame->SetOptionB(true);
    renderFrame->SetOptionA(true);
    renderFrame->SetClient(InterfaceRef<luxel::IRenderFrameClient>(static_cast<luxel::IRenderFrameClient*>(this),
                                                                  GetSharedFromThis()));
    renderFrame->SetOptionC(false);

    TickTime time = sequence->GetStartTime();
    const TickTime end = sequence->GetEndTime();
    const tessera::FrameRate rate = sequence->GetVideoFrameRate();
    frameDuration = TickTime(1, rate);

    actionAnalyzer = CreateActionAnalyzer(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 5,
                                          0.1f);

    startTime = time;
    nextTime = time;
    endTime = end;

    while (time < end) {
        if (cancelled.load(std::memory_order_relaxed)) break;
        if (requestsInFlight.load() >= kMaxRequestsInFlight) {
            std::this_thread::sleep_for(kRequestPollInterval);
            continue;
        }
        requestsInFlight.fetch_add(1);
        renderFrame->RequestFrame(time, rate, segments, formats, 1000, nullptr, false, "badf",
                                  tessera::color::ColorSpace(), hubkit::utility::Guid(),
                                  tessera::color::GamutMappingControls{}, false);
        time += frameDuration;
    }

    {
        FrameLock lock(frameMutex);
        endTime = time;
        if (nextTime == endTime) framesDone.Open();
    }

    framesDone.PassThroughUntil(std::chrono::steady_clock::now() + kFramesDoneDeadline);
    // Once more where requests are left after the last one: one already past the flag's check
    // when the cancel came reached the render frame after its cancel.
    if (cancelled.load(std::memory_order_relaxed) && requestsInFlight.load() > 0) renderFrame->CancelRequests();
    ReleaseClientRole();

    if (cancelled.load(std::memory_order_relaxed)) return kResultCancelled;
    actionCurve = std::move(actionData);
    actionData.Reset();
    return kResultSuccess;
}

void VideoAnalyzer::ReleaseClientRole()
{
    // After a cancel the host answers the cancelled requests promptly, and the render frame
    // keeps its client until they are all in.
    if (cancelled.load(std::memory_order_relaxed)) {
        const auto deadline = std::chrono::steady_clock::now() + kCancelledAnswersDeadline;
        while (requestsInFlight.load() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kCancelledAnswersPoll);
    }
    // A request still unanswered (the wait's deadline passed) may yet be answered: the render
    // frame keeps its client then, and both stay alive rather than lose the answer.
    if (requestsInFlight.load() <= 0) renderFrame->SetClient(nullptr);
}

void VideoAnalyzer::FrameRendered(std::uint64_t requestId, const TickTime& time,
                                  InterfaceRef<plinth::IVideoFrame> frame)
{
    OnFrame(time, std::move(frame));
}

void VideoAnalyzer::RenderNotice(std::int32_t notice) {}

void VideoAnalyzer::FrameFailed(std::uint64_t requestId, const TickTime& time)
{
    OnFrame(time, nullptr);
}

void VideoAnalyzer::OnFrame(const TickTime& time, InterfaceRef<plinth::IVideoFrame> frame)
{
    requestsInFlight.fetch_sub(1);
    FrameLock lock(frameMutex);

    // A second answer for a time keeps the first; `frame` is then released after the lock.
    pendingFrames.try_emplace(time, std::move(frame));

    for (auto entry = pendingFrames.find(nextTime); entry != pendingFrames.end();
         entry = pendingFrames.find(nextTime)) {
        if (cancelled.load(std::memory_order_relaxed)) break;
        const float value = entry->second ? actionAnalyzer->ComputeAction(entry->second) : kUnusableAction;
        actionData->Append(value);
        pendingFrames.erase(entry);
        nextTime += frameDuration;

        if (!progressCallback.empty()) {
            const boost::posix_time::ptime now = boost::posix_time::microsec_clock::universal_time();
            if ((now - lastProgressReport).total_microseconds() > kProgressIntervalMicroseconds) {
                progressCallback(Progress());
                lastProgressReport = boost::posix_time::microsec_clock::universal_time();
            }
        }
    }

    if (nextTime == endTime || cancelled.load(std::memory_order_relaxed)) framesDone.Open();
}

float VideoAnalyzer::Progress() const
{
    if (endTime <= startTime) return 0.0f;
    return static_cast<float>((nextTime - startTime) / (endTime - startTime));
}

} // namespace Kerfix
