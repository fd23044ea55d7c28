/*
 * Drives the asynchronous frame renderer from the outside: requests go in through RequestFrame,
 * and answers come back on render threads to a RecordingClient, which keeps them for the test to
 * wait for and inspect. Frames come either from the host's renderer over a synthetic sequence, or
 * from a ScriptedRenderer whose function a test can hold at a gate. The tests rely on each request
 * getting one answer, with an empty frame when it failed or was cancelled. Most of them put the
 * render frame in an inner block, because its destruction finishes outstanding answers and must
 * come before the things its callbacks refer to. The fixture checks afterwards that no object is
 * left alive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Support/LiveObjects.h"
#include "Support/SyntheticSequence.h"
#include "Support/SyntheticVideoSource.h"
#include "Support/TestFrames.h"
#include "luxel/Luxel.h"
#include "luxel/RenderFrame.h"
#include "plinth/VideoFrame.h"

namespace {

using hubkit::classref::InterfaceRef;
using KerfixTest::SyntheticSegment;
using KerfixTest::SyntheticVideoSource;
using tessera::FrameRate;
using tessera::TickTime;

const FrameRate kRate = FrameRate::FromFramesPerSecond(25);
// One frame lasts 40 ms at 25 frames per second; request times are multiples of it.
const TickTime kFrame(1, kRate);
// A quarter of the sequence's width and height, so a correct answer has to be scaled and cannot be
// the source picture passed on.
const plinth::FrameRect kRect{0, 0, 320, 180};
const spindle::SequenceSettings kSettings = KerfixTest::VideoSequenceSettings(kRate, {0, 0, 1280, 720});
// Upper limit for waits that should end much sooner. Held renders use it too, so a failing test
// ends instead of hanging.
constexpr auto kPatience = std::chrono::seconds(10);

// Records every answer; can take its time over each.
class RecordingClient final : public luxel::IRenderFrameClient {
public:
    static constexpr std::string_view kInterfaceName = "KerfixTest::RecordingClient";
    struct Answer {
        TickTime time;
        InterfaceRef<plinth::IVideoFrame> frame; // empty: FrameFailed
        std::thread::id thread;
    };

    hubkit::utility::ImmutableString GetUnknownTypeName() const override
    {
        return hubkit::classref::TypeNameOf<RecordingClient>();
    }
    void* QueryInterface(std::string_view name) override
    {
        return hubkit::classref::QueryAmong(name, {{kInterfaceName, this},
                                                   {IRenderFrameClient::kInterfaceName,
                                                    static_cast<IRenderFrameClient*>(this)}});
    }
    void FrameRendered(std::uint64_t, const TickTime& time, InterfaceRef<plinth::IVideoFrame> frame) override
    {
        Record(time, std::move(frame));
    }
    void RenderNotice(std::int32_t) override {}
    // A failure is stored as an answer with an empty frame, so both outcomes count towards
    // WaitFor.
    void FrameFailed(std::uint64_t, const TickTime& time) override { Record(time, nullptr); }

    // The delay and the hook are read on render threads without the lock, so both must be set
    // before the first request is made.
    void SetDelay(std::chrono::milliseconds each) { delay = each; }
    void SetOnAnswer(std::function<void()> hook) { onAnswer = std::move(hook); }
    // Returns true once at least `count` answers are recorded, false when the patience runs out.
    // More may have arrived by then, so exact numbers need a check of their own.
    bool WaitFor(std::size_t count, std::chrono::milliseconds patience = kPatience)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, patience, [&] { return answers.size() >= count; });
    }
    std::vector<Answer> Answers() const
    {
        std::lock_guard lock(mutex);
        // Returns a copy, so the caller can go through it while render threads add more. The copy
        // shares ownership of the frames, which stay alive as long as it does.
        return answers;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(mutex);
        return answers.size();
    }
    // Counts answers on entry, whereas Count sees them only once stored. The difference between
    // the two is the number of answers still in progress.
    std::size_t Started() const { return started.load(); }

private:
    void Record(const TickTime& time, InterfaceRef<plinth::IVideoFrame> frame)
    {
        started.fetch_add(1);
        // The hook and the delay run before the lock is taken. The hook may therefore call back
        // into the render frame or this client, and slow answers on several threads can overlap.
        if (onAnswer) onAnswer();
        std::this_thread::sleep_for(delay);
        {
            std::lock_guard lock(mutex);
            answers.push_back({time, std::move(frame), std::this_thread::get_id()});
        }
        arrived.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Answer> answers;
    std::chrono::milliseconds delay{0};
    std::function<void()> onAnswer;
    std::atomic<std::size_t> started{0};
};

// A renderer that is not the host's sequence renderer: called whole on a render thread.
class ScriptedRenderer final : public luxel::IAcceleratedSequenceRenderer {
public:
    static constexpr std::string_view kInterfaceName = "KerfixTest::ScriptedRenderer";
    using Script = std::function<InterfaceRef<plinth::IVideoFrame>(const TickTime&)>;
    explicit ScriptedRenderer(Script script) : script(std::move(script)) {}

    hubkit::utility::ImmutableString GetUnknownTypeName() const override
    {
        return hubkit::classref::TypeNameOf<ScriptedRenderer>();
    }
    void* QueryInterface(std::string_view name) override
    {
        return hubkit::classref::QueryAmong(name, {{kInterfaceName, this},
                                                   {IAcceleratedSequenceRenderer::kInterfaceName,
                                                    static_cast<IAcceleratedSequenceRenderer*>(this)}});
    }
    // Only the time reaches the script; the rectangle and the last argument are ignored, so the
    // script decides the size of its picture. With more than one render thread it can be running
    // several times at once and must guard what it shares.
    InterfaceRef<plinth::IVideoFrame> RenderFrame(const TickTime& time, const plinth::FrameRect&,
                                                  std::uint64_t) override
    {
        return script(time);
    }

private:
    Script script;
};

InterfaceRef<luxel::IAcceleratedSequenceRenderer> Scripted(ScriptedRenderer::Script script)
{
    return hubkit::classref::CreateObjectRef<luxel::IAcceleratedSequenceRenderer, ScriptedRenderer>(std::move(script));
}

const luxel::PixelFormatList kVuya{plinth::kPixelFormat_VUYA8};

// Fills in the arguments the tests do not care about with fixed values; only the time and the
// accepted formats vary.
void Request(luxel::IRenderFrame& frame, const TickTime& time, const luxel::PixelFormatList& formats = kVuya)
{
    frame.RequestFrame(time, kRate, nullptr, formats, 1000, nullptr, false, "badf", tessera::color::ColorSpace(),
                       hubkit::utility::Guid(), tessera::color::GamutMappingControls{}, false);
}


// A render frame with a client, the render thread count set for the test and put back after,
// and a check that nothing is left alive.
class RenderFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        luxel::RegisterClasses();
        // Taken after registration, so that whatever registering keeps alive belongs to the
        // baseline.
        baseline = KerfixTest::LiveObjectCount();
    }
    void TearDown() override
    {
        // Zero returns to the default thread count, so a test's choice does not carry over to the
        // next. By now the test body's references are gone, and a live object above the baseline
        // is one that something failed to release.
        luxel::SetRenderThreadCount(0);
        EXPECT_EQ(baseline, KerfixTest::LiveObjectCount()) << KerfixTest::LiveObjectNames();
    }
    // Sets the thread count before the frame exists, then gives it size, renderer and client so
    // that it is ready for requests. The renderer may be empty, which is how a test gets requests
    // that must fail. The fixture shares its name with the class under test, hence the luxel
    // prefix.
    static InterfaceRef<luxel::RenderFrame> Make(std::uint32_t threads,
                                                 const InterfaceRef<luxel::IAcceleratedSequenceRenderer>& renderer,
                                                 const InterfaceRef<RecordingClient>& client)
    {
        luxel::SetRenderThreadCount(threads);
        const InterfaceRef<luxel::RenderFrame> frame =
            hubkit::classref::CreateObjectRef<luxel::RenderFrame, luxel::RenderFrame>();
        frame->SetFrameRect(kRect, spindle::FrameDescriptor{});
        frame->SetRenderer(renderer);
        frame->SetClient(client);
        return frame;
    }
    static InterfaceRef<RecordingClient> Client()
    {
        return hubkit::classref::CreateObjectRef<RecordingClient, RecordingClient>();
    }

    std::size_t baseline = 0;
};

TEST_F(RenderFrame, IsRegisteredUnderItsClassIdAgainAndAgain)
{
    // SetUp has registered the classes once already, so this is a repeat; both ids must still
    // create an instance that offers its interface.
    luxel::RegisterClasses();
    for (const auto& [classId, interfaceName] :
         {std::pair{luxel::kRenderFrameClassID, luxel::IRenderFrame::kInterfaceName},
          std::pair{luxel::kVideoTransitionFactoryClassID, luxel::IVideoTransitionFactory::kInterfaceName}}) {
        const InterfaceRef<hubkit::classref::UnknownBase> instance = hubkit::classref::CreateClassInstanceRef(classId);
        ASSERT_TRUE(instance) << interfaceName;
        EXPECT_NE(nullptr, instance->QueryInterface(interfaceName));
    }
}

TEST_F(RenderFrame, AnswersEveryRequestOnceWithThePictureAtTheSizeSet)
{
    constexpr std::int64_t kFrames = 40;
    const auto source = std::make_shared<SyntheticVideoSource>(
        1280, 720, kRate,
        std::vector<SyntheticSegment>{
            SyntheticSegment::MovingBlock(kFrames, 30, KerfixTest::PictureBlock{0, 100, 200, 220}, 25, 3)});
    const InterfaceRef<spindle::Sequence> sequence =
        KerfixTest::MakeVideoSequence(kSettings, {{0, TickTime(), kFrame * double(kFrames), TickTime(), source}});
    const InterfaceRef<RecordingClient> client = Client();
    {
        // The frame ends with this block, before the answers are examined, so nothing can be added
        // to them afterwards.
        const InterfaceRef<luxel::RenderFrame> frame = Make(4, KerfixTest::HostRendererOf(sequence), client);
        for (std::int64_t i = 0; i < kFrames; ++i) Request(*frame, kFrame * double(i));
        ASSERT_TRUE(client->WaitFor(kFrames));
    }
    std::vector<RecordingClient::Answer> answers = client->Answers();
    ASSERT_EQ(std::size_t(kFrames), answers.size());
    // Four threads finish in no fixed order. After sorting by time, answer i must belong to
    // request i, which shows a missing or doubled request at once.
    std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const RecordingClient::Answer& answer = answers[std::size_t(i)];
        EXPECT_EQ(kFrame * double(i), answer.time);
        EXPECT_NE(std::this_thread::get_id(), answer.thread);
        ASSERT_TRUE(answer.frame) << "frame " << i;
        EXPECT_EQ(kRect, answer.frame->GetBounds());
        EXPECT_EQ(plinth::kPixelFormat_VUYA8, answer.frame->GetPixelFormat());
        const auto* pixels = static_cast<plinth::VideoFrame*>(answer.frame->QueryInterface("plinth::VideoFrame"));
        ASSERT_NE(nullptr, pixels);
        const InterfaceRef<plinth::VideoFrame> expected = plinth::VideoFrame::Create(kRect, plinth::kPixelFormat_VUYA8);
        // The expected picture is packed from the source's own description of frame i, at the
        // requested size, so both the choice of frame and the scaling are checked.
        source->PictureOfFrame(i)->PackVUYA(320, 180, expected->GetPixels(), expected->GetRowStride());
        // Rows are compared one at a time, 320 pixels of four bytes each, because the two frames
        // may have different strides and the padding between rows means nothing.
        for (std::int32_t y = 0; y < 180; ++y)
            ASSERT_EQ(0, std::memcmp(expected->GetBaseAddress() + y * expected->GetRowStride(),
                                     pixels->GetBaseAddress() + y * pixels->GetRowStride(), 320 * 4))
                << "frame " << i << ", row " << y;
    }
    // The source must not be asked to decode on two threads at once, even with four rendering.
    EXPECT_EQ(1, source->MaxOverlappingDecodes());
}

// A request that cannot be rendered still gets its answer, with an empty frame. A client that
// counts answers is never left waiting, whether the renderer is missing or no format fits.
TEST_F(RenderFrame, FailsRequestsItCannotRender)
{
    struct Case {
        bool withRenderer;
        luxel::PixelFormatList formats;
        const char* what;
    };
    const Case cases[] = {{false, kVuya, "no renderer"},
                          {true, luxel::PixelFormatList{0x1234}, "no format it renders"},
                          {true, luxel::PixelFormatList{}, "no format at all"}};
    const InterfaceRef<spindle::Sequence> sequence = KerfixTest::MakeVideoSequence(
        kSettings, {{0, TickTime(), kFrame * 5.0, TickTime(), KerfixTest::MakeSolidSource(40, 1000, kRate)}});
    for (const Case& c : cases) {
        const InterfaceRef<RecordingClient> client = Client();
        const InterfaceRef<luxel::RenderFrame> frame =
            Make(2, c.withRenderer ? KerfixTest::HostRendererOf(sequence) : nullptr, client);
        Request(*frame, kFrame, c.formats);
        ASSERT_TRUE(client->WaitFor(1)) << c.what;
        EXPECT_FALSE(client->Answers()[0].frame) << c.what;
    }
}

// Waiting requests are answered by CancelRequests itself, before it returns.
TEST_F(RenderFrame, CancelRequestsAnswersWaitingRequestsAtOnce)
{
    // Holds the only render thread inside the renderer, so the other nine requests have to stay in
    // the queue.
    hubkit::threads::Gate release(false);
    std::atomic<int> rendering{0};
    const InterfaceRef<RecordingClient> client = Client();
    {
        auto heldRender = [&](const TickTime&) {
            rendering.fetch_add(1);
            release.PassThroughUntil(std::chrono::steady_clock::now() + kPatience);
            return KerfixTest::MakeLevelFrame(320, 180, 9);
        };
        const InterfaceRef<luxel::RenderFrame> frame = Make(1, Scripted(heldRender), client);
        for (int i = 0; i < 10; ++i) Request(*frame, kFrame * double(i));
        while (rendering.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The loop above has seen the first render begin. Cancelling earlier could find all ten
        // requests still waiting, and the count of nine would not hold.
        frame->CancelRequests();
        // Read without waiting: the nine answers must be there when CancelRequests returns. The
        // tenth is still held at the gate.
        EXPECT_EQ(9u, client->Count()) << "the nine waiting requests";
        release.Open();
        ASSERT_TRUE(client->WaitFor(10));
    }
    // The request that was being rendered is empty too, although its renderer returned a picture
    // after the cancel. The single render shows that the other nine never reached the renderer.
    for (const RecordingClient::Answer& answer : client->Answers()) EXPECT_FALSE(answer.frame);
    EXPECT_EQ(1, rendering.load());
}

// Requests already planned wait on the source's decoder; once cancelled they skip decoding.
TEST_F(RenderFrame, CancelledRequestsAreNeverDecoded)
{
    hubkit::threads::Gate release(false);
    const auto source = KerfixTest::MakeSolidSource(40, 1000, kRate);
    // The first decode stops at the gate and keeps the decoder busy, so other requests for this
    // source cannot get past it.
    source->SetDecodeHook(
        [&](std::int64_t) { release.PassThroughUntil(std::chrono::steady_clock::now() + kPatience); });
    const InterfaceRef<spindle::Sequence> sequence =
        KerfixTest::MakeVideoSequence(kSettings, {{0, TickTime(), kFrame * 30.0, TickTime(), source}});
    const InterfaceRef<RecordingClient> client = Client();
    {
        const InterfaceRef<luxel::RenderFrame> frame = Make(3, KerfixTest::HostRendererOf(sequence), client);
        for (int i = 0; i < 30; ++i) Request(*frame, kFrame * double(i));
        while (source->DecodeCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // By now one decode has begun, which cannot be taken back. The other 29 requests have not
        // been decoded and must not be, even those a render thread has already picked up.
        frame->CancelRequests();
        release.Open();
        ASSERT_TRUE(client->WaitFor(30));
    }
    for (const RecordingClient::Answer& answer : client->Answers()) EXPECT_FALSE(answer.frame);
    // Only the decode that was under way at the cancel is counted; its request is answered empty
    // as well.
    EXPECT_EQ(1, source->DecodeCount());
}

TEST_F(RenderFrame, RendersOnAsManyThreadsAsSet)
{
    for (std::uint32_t threads : {1u, 3u}) {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0, most = 0;
        const InterfaceRef<RecordingClient> client = Client();
        // Keeps the highest number of renders running together. Each render waits for the others
        // to join it, since quick renders might otherwise never overlap and the pool would look
        // smaller than it is.
        auto countingRender = [&](const TickTime&) {
            std::unique_lock lock(mutex);
            most = std::max(most, ++running);
            changed.notify_all();
            // Wait until as many as the pool should have are rendering at once.
            changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return running >= int(threads); });
            --running;
            return KerfixTest::MakeLevelFrame(320, 180, 1);
        };
        {
            const InterfaceRef<luxel::RenderFrame> frame = Make(threads, Scripted(countingRender), client);
            for (int i = 0; i < 12; ++i) Request(*frame, kFrame * double(i));
            ASSERT_TRUE(client->WaitFor(12));
        }
        // Equality checks both ways: a lower maximum means threads were missing, a higher one that
        // there were too many.
        EXPECT_EQ(int(threads), most) << threads << " threads";
    }
    luxel::SetRenderThreadCount(0);
    EXPECT_GE(luxel::GetRenderThreadCount(), 2u);
    // hardware_concurrency may return 0 when the number is unknown, so the upper limit is kept at
    // two or more, in line with the lower one.
    EXPECT_LE(luxel::GetRenderThreadCount(), std::max(std::thread::hardware_concurrency(), 2u));
}

// A client asking far ahead is paced: with every render thread held, RequestFrame returns 64
// times and then waits, until a cancel answers what is queued (the waiting request with it).
// A render thread never waits: an answer asking for more may be what would make room.
TEST_F(RenderFrame, RequestsBeyondSixtyFourUnansweredWaitForRoom)
{
    hubkit::threads::Gate release(false);
    const InterfaceRef<RecordingClient> client = Client();
    {
        auto heldRender = [&](const TickTime&) {
            release.PassThroughUntil(std::chrono::steady_clock::now() + kPatience);
            return KerfixTest::MakeLevelFrame(320, 180, 9);
        };
        const InterfaceRef<luxel::RenderFrame> frame = Make(2, Scripted(heldRender), client);
        std::atomic<int> returned{0};
        // The 65th call blocks, so the requests need a thread of their own; the test thread has to
        // stay free to cancel.
        std::thread requester([&] {
            for (int i = 0; i < 70; ++i) {
                Request(*frame, kFrame * double(i));
                returned.fetch_add(1);
            }
        });
        // Gives the requester time to run into the limit. The 64 it got through include the two
        // requests held in the renderer, as they are unanswered too.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(64, returned.load());
        frame->CancelRequests();
        // Joined while the gate is still closed: the cancel has made enough room for the last five
        // requests, even with both render threads held.
        requester.join();
        release.Open();
        ASSERT_TRUE(client->WaitFor(70));
    }
    const std::vector<RecordingClient::Answer> answers = client->Answers();
    // Of 70 requests, 64 had returned and one was waiting at the cancel, which makes 65 empty
    // answers. Requests 66 to 70 came after it and are rendered once the gate opens.
    EXPECT_EQ(65, std::count_if(answers.begin(), answers.end(), [](const auto& answer) { return !answer.frame; }))
        << "the 64 made before the cancel and the one waiting are cancelled; the last five are rendered";

    const InterfaceRef<RecordingClient> asking = Client();
    {
        const InterfaceRef<luxel::RenderFrame> frame =
            Make(1, Scripted([](const TickTime&) { return KerfixTest::MakeLevelFrame(320, 180, 9); }), asking);
        std::atomic<bool> asked{false};
        // Runs on the only render thread, in the middle of the first answer. The 100 requests
        // exceed the limit of 64, and if one of them waited here, no other thread could make room.
        // The exchange lets only the first answer ask.
        asking->SetOnAnswer([&] {
            if (!asked.exchange(true))
                for (int i = 1; i <= 100; ++i) Request(*frame, kFrame * double(i));
        });
        Request(*frame, TickTime());
        // One request from the test and 100 from the hook. Waiting for all of them also keeps
        // `asked` and the frame in place until the hook has run for the last time.
        ASSERT_TRUE(asking->WaitFor(101));
    }
}

// Source A cannot decode; the frames of source B go through on the other threads meanwhile.
TEST_F(RenderFrame, ABusyDecoderDoesNotHoldEveryThread)
{
    hubkit::threads::Gate release(false);
    const auto slow = KerfixTest::MakeSolidSource(40, 1000, kRate);
    slow->SetDecodeHook([&](std::int64_t) { release.PassThroughUntil(std::chrono::steady_clock::now() + kPatience); });
    const auto fast = KerfixTest::MakeSolidSource(200, 1000, kRate);
    // Frames 0 to 9 come from the held source and 10 to 19 from the free one, so the requests for
    // the held source are at the head of the queue.
    const InterfaceRef<spindle::Sequence> sequence =
        KerfixTest::MakeVideoSequence(kSettings, {{0, TickTime(), kFrame * 10.0, TickTime(), slow},
                                                  {0, kFrame * 10.0, kFrame * 10.0, TickTime(), fast}});
    const InterfaceRef<RecordingClient> client = Client();
    {
        const InterfaceRef<luxel::RenderFrame> frame = Make(4, KerfixTest::HostRendererOf(sequence), client);
        for (int i = 0; i < 20; ++i) Request(*frame, kFrame * double(i));
        // The limit of 5 s is below the 10 s after which the gate gives up by itself. A pass
        // therefore cannot come from the held source having been let go.
        EXPECT_TRUE(client->WaitFor(10, std::chrono::milliseconds(5000))) << "source B waited for source A";
        // Everything answered so far must lie in the second clip, as the first source has not
        // finished a decode.
        for (const RecordingClient::Answer& answer : client->Answers()) EXPECT_GE(answer.time, kFrame * 10.0);
        release.Open();
        ASSERT_TRUE(client->WaitFor(20));
    }
    for (const RecordingClient::Answer& answer : client->Answers()) EXPECT_TRUE(answer.frame);
    EXPECT_EQ(1, slow->MaxOverlappingDecodes());
}

TEST_F(RenderFrame, AClientReplacedIsNoLongerCalledNorHeld)
{
    const InterfaceRef<spindle::Sequence> sequence = KerfixTest::MakeVideoSequence(
        kSettings, {{0, TickTime(), kFrame * 8.0, TickTime(), KerfixTest::MakeSolidSource(40, 1000, kRate)}});
    const InterfaceRef<RecordingClient> client = Client();
    // Makes each answer last 30 ms, so that some are still in progress when the client is taken
    // away.
    client->SetDelay(std::chrono::milliseconds(30));
    const InterfaceRef<luxel::RenderFrame> frame = Make(4, KerfixTest::HostRendererOf(sequence), client);
    for (int i = 0; i < 8; ++i) Request(*frame, kFrame * double(i));
    while (client->Started() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    frame->SetClient(nullptr);
    const std::size_t answered = client->Count();
    // Every answer that was begun has also been stored, so no render thread is inside the client
    // any more.
    EXPECT_EQ(answered, client->Started()) << "answers in progress finished before SetClient returned";
    // The reference held by this test is the only one left; neither the frame nor a queued request
    // may keep the client.
    EXPECT_EQ(1, client.Owner().use_count());
    // Several times the length of an answer, long enough for a late call to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(answered, client->Count());
}

TEST_F(RenderFrame, AClientMayLetGoOfItselfInsideAnAnswer)
{
    const InterfaceRef<spindle::Sequence> sequence = KerfixTest::MakeVideoSequence(
        kSettings, {{0, TickTime(), kFrame * 4.0, TickTime(), KerfixTest::MakeSolidSource(40, 1000, kRate)}});
    const InterfaceRef<RecordingClient> client = Client();
    const InterfaceRef<luxel::RenderFrame> frame = Make(2, KerfixTest::HostRendererOf(sequence), client);
    luxel::RenderFrame* raw = frame.Get();
    // The hook keeps a plain pointer, because an owning one would close a circle: the frame holds
    // the client, and the client holds the hook. SetClient normally waits for answers in progress,
    // but here it is called from inside one and must return without waiting for itself.
    client->SetOnAnswer([raw] { raw->SetClient(nullptr); });
    Request(*frame, TickTime());
    ASSERT_TRUE(client->WaitFor(1));
    frame->SetClient(nullptr); // waits for the answer still finishing on its thread
    EXPECT_EQ(1, client.Owner().use_count());
}

TEST_F(RenderFrame, ItsEndAnswersWhatIsLeft)
{
    const InterfaceRef<RecordingClient> client = Client();
    {
        // Slow enough that the five requests are made and the block is left before the first
        // render is over.
        auto slowRender = [](const TickTime&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return KerfixTest::MakeLevelFrame(320, 180, 1);
        };
        const InterfaceRef<luxel::RenderFrame> frame = Make(1, Scripted(slowRender), client);
        for (int i = 0; i < 5; ++i) Request(*frame, kFrame * double(i));
    }
    // Read without waiting: the destruction of the frame must have answered all five requests, the
    // one being rendered included, before it returned.
    ASSERT_EQ(5u, client->Count());
    for (const RecordingClient::Answer& answer : client->Answers()) EXPECT_FALSE(answer.frame);
}

// The setters are read back through GetSettings. The options get differing values, so that one
// stored in the place of another can show.
TEST_F(RenderFrame, KeepsTheSettingsItIsGiven)
{
    const InterfaceRef<luxel::RenderFrame> frame =
        hubkit::classref::CreateObjectRef<luxel::RenderFrame, luxel::RenderFrame>();
    frame->SetFrameRect(plinth::FrameRect{0, 0, 512, 288}, spindle::FrameDescriptor{4, 3});
    frame->SetVideoSetting(7);
    frame->SetOptionA(true);
    frame->SetOptionB(true);
    frame->SetOptionC(false);
    frame->SetOptionD(true);
    const luxel::RenderSettings settings = frame->GetSettings();
    EXPECT_EQ((plinth::FrameRect{0, 0, 512, 288}), settings.frameRect);
    EXPECT_EQ((spindle::FrameDescriptor{4, 3}), settings.frameDescriptor);
    EXPECT_EQ(7, settings.videoSetting);
    EXPECT_TRUE(settings.optionA);
    EXPECT_TRUE(settings.optionB);
    EXPECT_FALSE(settings.optionC);
    EXPECT_TRUE(settings.optionD);
    // An empty script would throw if it were called; without a request, the renderer is only
    // stored.
    const InterfaceRef<luxel::IAcceleratedSequenceRenderer> first = Scripted(nullptr);
    // SetRenderer returns the renderer it replaces: nothing the first time, then the one set
    // before.
    EXPECT_FALSE(frame->SetRenderer(first));
    EXPECT_TRUE(frame->SetRenderer(nullptr) == first);
}

} // namespace
