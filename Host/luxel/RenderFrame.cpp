#include "RenderFrame.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "Luxel.h"
#include "RenderThreadPool.h"
#include "SequenceRenderer.h"
#include "plinth/VideoFrame.h"

namespace luxel {

using tessera::TickTime;

namespace {

// Requests unanswered at once before RequestFrame waits for room: enough to keep every decoder
// and render thread busy, few enough that a client asking far ahead is paced by the rendering
// (rather than by polling, or by frames piling up in memory).
constexpr std::size_t kMostUnanswered = 64;

// The request books answering on this thread, innermost last: SetClient called from inside
// an answer does not wait for that answer.
thread_local std::vector<const void*> answeringOnThisThread;

class AnsweringScope {
public:
    explicit AnsweringScope(const void* book) { answeringOnThisThread.push_back(book); }
    ~AnsweringScope() { answeringOnThisThread.pop_back(); }
    AnsweringScope(const AnsweringScope&) = delete;
    AnsweringScope& operator=(const AnsweringScope&) = delete;
};

std::int64_t AnswersOnThisThread(const void* book)
{
    return std::count(answeringOnThisThread.begin(), answeringOnThisThread.end(), book);
}

} // namespace

// What the render threads share with the render frame; it stays alive while they work.
class RenderFrame::Requests : public std::enable_shared_from_this<Requests> {
public:
    struct Request {
        std::uint64_t id = 0;
        TickTime time;
        // Cancelled when CancelRequests has run since it was queued.
        std::uint64_t generation = 0;
        InterfaceRef<IAcceleratedSequenceRenderer> renderer;
        plinth::FrameRect rect;
        bool formatRendered = false;
    };

    // A frame of the host's sequence renderer, waiting for its pictures.
    struct Work {
        Request request;
        SequenceRenderer* renderer = nullptr; // kept alive by request.renderer
        FramePlan plan;
        std::vector<SourceDecoder::Picture> pictures;
        std::atomic<std::size_t> remaining{0};
    };

    void Queue(const TickTime& time, bool formatRendered)
    {
        std::shared_ptr<RenderThreadPool> threads;
        {
            std::unique_lock lock(mutex);
            // A request made while a cancel runs is cancelled too. Render threads never wait:
            // the room they would wait for may be theirs to make.
            const std::uint64_t asked = generation.load();
            if (!RenderThreadPool::OnRenderThread())
                room.wait(lock, [&] { return unanswered < kMostUnanswered || generation.load() != asked; });
            if (!pool) pool = RenderThreadPool::Create(GetRenderThreadCount());
            waiting.push_back(Request{nextId++, time, asked, renderer, settings.frameRect, formatRendered});
            ++unanswered;
            threads = pool;
        }
        threads->PostStart([self = shared_from_this()] { self->StartNext(); });
    }

    void Cancel()
    {
        std::deque<Request> cancelled;
        {
            std::lock_guard lock(mutex);
            cancelled.swap(waiting);
            generation.fetch_add(1);
        }
        room.notify_all();
        for (const Request& request : cancelled) Answer(request, nullptr);
    }

    void Close()
    {
        Cancel();
        std::shared_ptr<RenderThreadPool> threads;
        {
            std::lock_guard lock(mutex);
            threads = pool;
        }
        if (threads) threads->Shutdown();
    }

    void SetClient(InterfaceRef<IRenderFrameClient> next)
    {
        InterfaceRef<IRenderFrameClient> previous; // released after the lock
        std::unique_lock lock(mutex);
        previous = std::exchange(client, std::move(next));
        const std::int64_t own = AnswersOnThisThread(this);
        answersDone.wait(lock, [&] { return answersInProgress <= own; });
    }

    InterfaceRef<IAcceleratedSequenceRenderer> SetRenderer(const InterfaceRef<IAcceleratedSequenceRenderer>& next)
    {
        std::lock_guard lock(mutex);
        return std::exchange(renderer, next);
    }

    template <class Change>
    void ChangeSettings(Change change)
    {
        std::lock_guard lock(mutex);
        change(settings);
    }

    RenderSettings Settings() const
    {
        std::lock_guard lock(mutex);
        return settings;
    }

private:
    bool Cancelled(const Request& request) const { return request.generation != generation.load(); }

    void StartNext()
    {
        Request request;
        {
            std::lock_guard lock(mutex);
            if (waiting.empty()) return; // answered by a cancel
            request = std::move(waiting.front());
            waiting.pop_front();
        }
        Render(std::move(request));
    }

    void Render(Request request)
    {
        if (!request.formatRendered || !request.renderer || Cancelled(request)) return Answer(request, nullptr);
        auto* staged =
            static_cast<SequenceRenderer*>(request.renderer->QueryInterface(SequenceRenderer::kInterfaceName));
        if (!staged) return Answer(request, RenderWhole(request));

        auto work = std::make_shared<Work>();
        work->renderer = staged;
        try {
            work->plan = staged->Plan(request.time);
        } catch (...) {
            return Answer(request, nullptr);
        }
        work->request = std::move(request);
        const std::size_t layers = work->plan.layers.size();
        if (layers == 0) return Finish(*work);

        work->pictures.resize(layers);
        work->remaining.store(layers);
        pool->Hold(); // the decoders may run on other render frames' threads
        for (std::size_t i = 0; i < layers; ++i) {
            const PictureLayer& layer = work->plan.layers[i];
            layer.decoder->Enqueue(SourceDecoder::Job{
                layer.sourceTime, [self = shared_from_this(), work] { return self->Cancelled(work->request); },
                [self = shared_from_this(), work, i](SourceDecoder::Picture picture) {
                    work->pictures[i] = std::move(picture);
                    if (work->remaining.fetch_sub(1) != 1) return;
                    self->pool->Post([self, work] {
                        self->Finish(*work);
                        self->pool->Release();
                    });
                },
                [threads = pool](std::function<void()> task) { threads->Post(std::move(task)); }});
        }
    }

    // Empty when the renderer fails or the request was cancelled meanwhile.
    InterfaceRef<plinth::IVideoFrame> RenderWhole(const Request& request)
    {
        InterfaceRef<plinth::IVideoFrame> frame;
        try {
            frame = request.renderer->RenderFrame(request.time, request.rect, plinth::kPixelFormat_VUYA8);
        } catch (...) {
            return nullptr; // the renderer's failure is this frame's
        }
        return Cancelled(request) ? nullptr : frame;
    }

    void Finish(Work& work)
    {
        InterfaceRef<plinth::IVideoFrame> frame;
        if (!Cancelled(work.request)) {
            try {
                frame = work.renderer->Compose(work.plan, work.pictures, work.request.rect);
            } catch (...) {
                frame.Reset();
            }
        }
        work.pictures.clear();
        Answer(work.request, std::move(frame));
    }

    // An empty frame answers FrameFailed.
    void Answer(const Request& request, InterfaceRef<plinth::IVideoFrame> frame)
    {
        InterfaceRef<IRenderFrameClient> to;
        {
            std::lock_guard lock(mutex);
            to = client;
            if (to) ++answersInProgress;
        }
        const bool told = static_cast<bool>(to);
        if (told) {
            AnsweringScope scope(this);
            try {
                if (frame)
                    to->FrameRendered(request.id, request.time, std::move(frame));
                else
                    to->FrameFailed(request.id, request.time);
            } catch (...) {
                // What goes wrong in the client ends with its answer; the render threads go on.
            }
            to.Reset();
        }
        {
            std::lock_guard lock(mutex);
            --unanswered;
            if (told) --answersInProgress;
        }
        answersDone.notify_all();
        room.notify_one();
    }

    mutable std::mutex mutex;
    std::condition_variable answersDone;
    std::condition_variable room;
    RenderSettings settings;
    InterfaceRef<IAcceleratedSequenceRenderer> renderer;
    InterfaceRef<IRenderFrameClient> client;
    std::int64_t answersInProgress = 0;
    // Queued and not answered yet, nobody to tell or not.
    std::size_t unanswered = 0;
    std::deque<Request> waiting;
    std::uint64_t nextId = 1;
    std::atomic<std::uint64_t> generation{0};
    // Made at the first request and kept; read by the render threads without the lock.
    std::shared_ptr<RenderThreadPool> pool;
};

RenderFrame::RenderFrame() : requests(std::make_shared<Requests>()) {}

RenderFrame::~RenderFrame()
{
    requests->Close();
}

hubkit::utility::ImmutableString RenderFrame::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<RenderFrame>();
}

void* RenderFrame::QueryInterface(std::string_view qualifiedName)
{
    return hubkit::classref::QueryAmong(
        qualifiedName, {{kInterfaceName, this}, {IRenderFrame::kInterfaceName, static_cast<IRenderFrame*>(this)}});
}

void RenderFrame::RequestFrame(const TickTime& time, const tessera::FrameRate& rate,
                               InterfaceRef<spindle::IVideoSegments> segments, const PixelFormatList& formats,
                               std::uint32_t priority, void* userData, bool highQuality, const char* tag,
                               const tessera::color::ColorSpace& colorSpace, const hubkit::utility::Guid& lutId,
                               const tessera::color::GamutMappingControls& gamut, bool draft)
{
    const bool formatRendered = std::any_of(formats.begin(), formats.end(), SequenceRenderer::Renders);
    requests->Queue(time, formatRendered);
}

void RenderFrame::CancelRequests()
{
    requests->Cancel();
}

void RenderFrame::SetOptionA(bool on)
{
    requests->ChangeSettings([on](RenderSettings& settings) { settings.optionA = on; });
}

void RenderFrame::SetOptionB(bool on)
{
    requests->ChangeSettings([on](RenderSettings& settings) { settings.optionB = on; });
}

void RenderFrame::SetFrameRect(const plinth::FrameRect& rect, const spindle::FrameDescriptor& descriptor)
{
    requests->ChangeSettings([&](RenderSettings& settings) {
        settings.frameRect = rect;
        settings.frameDescriptor = descriptor;
    });
}

void RenderFrame::SetVideoSetting(std::int32_t setting)
{
    requests->ChangeSettings([setting](RenderSettings& settings) { settings.videoSetting = setting; });
}

void RenderFrame::SetOptionC(bool on)
{
    requests->ChangeSettings([on](RenderSettings& settings) { settings.optionC = on; });
}

void RenderFrame::SetOptionD(bool on)
{
    requests->ChangeSettings([on](RenderSettings& settings) { settings.optionD = on; });
}

void RenderFrame::SetClient(InterfaceRef<IRenderFrameClient> client)
{
    requests->SetClient(std::move(client));
}

InterfaceRef<hubkit::classref::UnknownBase> RenderFrame::SetRenderer(
    const InterfaceRef<IAcceleratedSequenceRenderer>& renderer)
{
    return requests->SetRenderer(renderer);
}

RenderSettings RenderFrame::GetSettings() const
{
    return requests->Settings();
}

} // namespace luxel
