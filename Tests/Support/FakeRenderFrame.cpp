/*
 * Stands in for a luxel frame renderer in tests: it records requests and setup calls, and renders
 * nothing itself. A request is answered at once through the function given to AnswerAtOnce, or
 * else held until the test takes it with TakeHeld or CancelRequests fails it. Results reach the
 * client through Answer and Fail. One mutex guards the shared state, and hooks, the answer
 * function and client calls run outside it, so they may call back into this object.
 */
#include "Support/FakeRenderFrame.h"

namespace KerfixTest {

using hubkit::classref::InterfaceRef;
using tessera::TickTime;

InterfaceRef<FakeRenderFrame> FakeRenderFrame::Create()
{
    return hubkit::classref::CreateObjectRef<FakeRenderFrame, FakeRenderFrame>();
}

hubkit::utility::ImmutableString FakeRenderFrame::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<FakeRenderFrame>();
}

// Each name needs the address of its own base: the result is a void pointer, so the cast to
// IRenderFrame has to happen here, before the type is lost.
void* FakeRenderFrame::QueryInterface(std::string_view qualifiedName)
{
    return hubkit::classref::QueryAmong(qualifiedName, {{kInterfaceName, this},
                                                        {luxel::IRenderFrame::kInterfaceName,
                                                         static_cast<luxel::IRenderFrame*>(this)}});
}

void FakeRenderFrame::RequestFrame(const TickTime& time, const tessera::FrameRate& rate,
                                   luxel::InterfaceRef<spindle::IVideoSegments> segments,
                                   const luxel::PixelFormatList& formats, std::uint32_t priority, void* userData,
                                   bool highQuality, const char* tag, const tessera::color::ColorSpace& colorSpace,
                                   const hubkit::utility::Guid& lutId,
                                   const tessera::color::GamutMappingControls& gamut, bool draft)
{
    FrameAt answer;
    OnRequest before;
    OnRequest hook;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex);
        // The hook is copied under the lock and run after it. The count is the number this request
        // will get if no other is recorded in the meantime.
        before = beforeRequest;
        count = requests.size() + 1;
    }
    if (before) before(*this, count);
    {
        std::lock_guard lock(mutex);
        // The null check matters because a std::string cannot be built from a null pointer.
        requests.push_back(RecordedRequest{time, rate, formats, priority, tag ? tag : ""});
        // Counted again, since the first hook or another thread may have added requests since.
        count = requests.size();
        answer = frameAt;
        hook = onRequest;
        // Recording the request and choosing between holding and answering share one lock, so a
        // later AnswerAtOnce does not affect a request already held.
        if (!answer) held.push_back(time);
    }
    if (answer) {
        // An empty frame from the answer function stands for a failed render.
        if (InterfaceRef<plinth::IVideoFrame> frame = answer(time))
            Answer(time, std::move(frame));
        else
            Fail(time);
    }
    // Runs last, after an immediate answer has reached the client.
    if (hook) hook(*this, count);
}

void FakeRenderFrame::CancelRequests()
{
    std::vector<TickTime> cancelled;
    {
        std::lock_guard lock(mutex);
        ++cancels;
        // Emptying the list before any failure is reported means that a client asking again from
        // FrameFailed adds to a fresh list, not to the one being walked. The cancel is counted
        // even when nothing was held.
        cancelled.swap(held);
    }
    for (const TickTime& time : cancelled) Fail(time);
}

// Setters append here in the order they are called, with the on or off state as part of the text,
// so tests can compare the whole sequence.
void FakeRenderFrame::RecordSetup(const char* call)
{
    std::lock_guard lock(mutex);
    setupCalls.emplace_back(call);
}

void FakeRenderFrame::SetOptionA(bool on)
{
    RecordSetup(on ? "SetOptionA(true)" : "SetOptionA(false)");
}

void FakeRenderFrame::SetOptionB(bool on)
{
    RecordSetup(on ? "SetOptionB(true)" : "SetOptionB(false)");
}

void FakeRenderFrame::SetFrameRect(const plinth::FrameRect& rect, const spindle::FrameDescriptor& descriptor)
{
    // RecordSetup takes the mutex itself, so it has to return before the lock below is taken.
    RecordSetup("SetFrameRect");
    std::lock_guard lock(mutex);
    frameRect = rect;
}

void FakeRenderFrame::SetVideoSetting(std::int32_t setting)
{
    RecordSetup("SetVideoSetting");
}

void FakeRenderFrame::SetOptionC(bool on)
{
    RecordSetup(on ? "SetOptionC(true)" : "SetOptionC(false)");
}

void FakeRenderFrame::SetOptionD(bool on)
{
    RecordSetup(on ? "SetOptionD(true)" : "SetOptionD(false)");
}

void FakeRenderFrame::SetClient(luxel::InterfaceRef<luxel::IRenderFrameClient> next)
{
    RecordSetup(next ? "SetClient" : "SetClient(empty)");
    // Declared before the lock and so destroyed after it: the old client's reference is dropped
    // once the mutex is free.
    luxel::InterfaceRef<luxel::IRenderFrameClient> previous;
    std::lock_guard lock(mutex);
    previous = std::exchange(client, std::move(next));
}

luxel::InterfaceRef<hubkit::classref::UnknownBase> FakeRenderFrame::SetRenderer(
    const luxel::InterfaceRef<luxel::IAcceleratedSequenceRenderer>& next)
{
    RecordSetup("SetRenderer");
    std::lock_guard lock(mutex);
    // The old renderer goes back to the caller, which keeps its release out of the lock as well.
    return std::exchange(renderer, next);
}

void FakeRenderFrame::AnswerAtOnce(FrameAt answer)
{
    std::lock_guard lock(mutex);
    frameAt = std::move(answer);
}

void FakeRenderFrame::SetOnRequest(OnRequest hook)
{
    std::lock_guard lock(mutex);
    onRequest = std::move(hook);
}

void FakeRenderFrame::SetBeforeRequest(OnRequest hook)
{
    std::lock_guard lock(mutex);
    beforeRequest = std::move(hook);
}

// Hands over the held times and forgets them, so a later CancelRequests does not fail them; the
// caller decides how each is answered.
std::vector<TickTime> FakeRenderFrame::TakeHeld()
{
    std::lock_guard lock(mutex);
    return std::exchange(held, {});
}

std::size_t FakeRenderFrame::HeldCount() const
{
    std::lock_guard lock(mutex);
    return held.size();
}

// Does not touch the held list: a time answered directly stays held until TakeHeld or
// CancelRequests. The local reference keeps the client alive during the call even if SetClient
// replaces it meanwhile. With no client set, the frame is dropped.
void FakeRenderFrame::Answer(const TickTime& time, InterfaceRef<plinth::IVideoFrame> frame)
{
    luxel::InterfaceRef<luxel::IRenderFrameClient> to;
    {
        std::lock_guard lock(mutex);
        to = client;
    }
    if (to) to->FrameRendered(0, time, std::move(frame));
}

void FakeRenderFrame::Fail(const TickTime& time)
{
    luxel::InterfaceRef<luxel::IRenderFrameClient> to;
    {
        std::lock_guard lock(mutex);
        to = client;
    }
    if (to) to->FrameFailed(0, time);
}

// Returns a copy, so a test can examine it while further requests arrive.
std::vector<RecordedRequest> FakeRenderFrame::Requests() const
{
    std::lock_guard lock(mutex);
    return requests;
}

std::size_t FakeRenderFrame::RequestCount() const
{
    std::lock_guard lock(mutex);
    return requests.size();
}

std::size_t FakeRenderFrame::CancelCount() const
{
    std::lock_guard lock(mutex);
    return cancels;
}

std::vector<std::string> FakeRenderFrame::SetupCalls() const
{
    std::lock_guard lock(mutex);
    return setupCalls;
}

plinth::FrameRect FakeRenderFrame::FrameRect() const
{
    std::lock_guard lock(mutex);
    return frameRect;
}

bool FakeRenderFrame::HasClient() const
{
    std::lock_guard lock(mutex);
    return static_cast<bool>(client);
}

bool FakeRenderFrame::HasRenderer() const
{
    std::lock_guard lock(mutex);
    return static_cast<bool>(renderer);
}

} // namespace KerfixTest
