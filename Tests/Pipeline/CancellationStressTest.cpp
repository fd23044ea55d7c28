// Cancels from another thread at random moments of whole carves (video and audio, the host's
// render frame and audio generator), many times over. KERFIX_STRESS_CANCELS sets how many.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <thread>

#include <Kerfix/Kerfix.h>

#include "CarveFixture.h"
#include "Support/LiveObjects.h"
#include "luxel/Luxel.h"

namespace {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using Kerfix::CarveRequest;
using tessera::FrameRate;
using tessera::TickTime;
using Clock = std::chrono::steady_clock;
using namespace KerfixTest;

constexpr FrameRate kPal = FrameRate::FromFramesPerSecond(25);
constexpr std::int64_t kFrames = 75;
constexpr std::int64_t kTargetFrames = 68;
// A cancelled carve ends within this of its cancel; the render threads, once the processor
// is released, within this of that.
constexpr std::chrono::seconds kPromptly(3);

// Under a sanitizer a carve is some twenty times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t kDefaultCancels = 20;
#else
constexpr std::int64_t kDefaultCancels = 100;
#endif

std::int64_t CancelCount()
{
    const char* text = std::getenv("KERFIX_STRESS_CANCELS");
    return text && *text ? std::atoll(text) : kDefaultCancels;
}

std::size_t ThreadCount()
{
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// Waits up to kPromptly for the thread count to come down to `most`; the count then.
std::size_t ThreadCountSettledTo(std::size_t most)
{
    const auto deadline = Clock::now() + kPromptly;
    std::size_t count = ThreadCount();
    while (count > most && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = ThreadCount();
    }
    return count;
}

TickTime VideoEnd(const InterfaceRef<spindle::ISequence>& sequence)
{
    return QueryInterfaceRef<spindle::ITrack>(sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrack(0))
        ->GetEndTime();
}

// Where a cancel landed: the carve's progress when it was sent, or after the carve returned.
enum Landing { kVideoOrCutStage, kAudioStage, kEditStage, kAfterReturn, kLandings };
const char* const kLandingNames[kLandings] = {"video or cut stage", "audio stage", "edit stage", "time after Carve returned"};

Landing LandingAt(float progress)
{
    if (progress < 0.6f) return kVideoOrCutStage;
    return progress < 0.9f ? kAudioStage : kEditStage;
}

// When a cancel is sent: `delay` after the carve starts, once its progress has reached
// `progress` (or it has returned).
struct CancelMoment {
    Clock::duration delay{};
    float progress = 0;
};

struct CarveRun {
    std::uint32_t result = 0;
    Clock::duration length{};
    bool landedAfterReturn = false;
    float progressAtCancel = 0;
    Clock::duration cancelToReturn{};
    bool reachedTarget = false;
    bool gotTransform = false;
    bool untouched = false;
};

// One carve, with a cancel from another thread at `moment` when there is one.
CarveRun CarveOnce(std::optional<CancelMoment> moment)
{
    CarveProgramme programme = MakeCarveProgramme(kPal, kFrames, TickTime());
    const std::uint64_t revision = programme.sequence->GetRevision();
    InterfaceRef<Kerfix::IKerfix> processor = Kerfix::KerfixFactory::CreateKerfix();
    std::atomic<float> progress{0};
    processor->SetProgressCallback([&progress](float p) { progress.store(p); });
    CarveRequest request;
    request.targetDuration = TickTime(kTargetFrames, kPal);

    CarveRun run;
    std::atomic<bool> returned{false};
    Clock::time_point cancelled;
    const Clock::time_point start = Clock::now();
    std::thread canceller([&] {
        if (!moment) return;
        std::this_thread::sleep_until(start + moment->delay);
        while (progress.load() < moment->progress && !returned.load()) std::this_thread::yield();
        run.landedAfterReturn = returned.load();
        run.progressAtCancel = progress.load();
        cancelled = Clock::now();
        processor->Cancel();
    });
    InterfaceRef<plinth::ITimeTransform> transform;
    run.result = processor->Carve(request, programme.sequence, transform);
    const Clock::time_point end = Clock::now();
    returned.store(true);
    canceller.join();
    run.length = end - start;
    run.cancelToReturn = end - cancelled;
    run.reachedTarget = VideoEnd(programme.sequence) == TickTime(kTargetFrames, kPal);
    run.gotTransform = bool(transform);
    run.untouched = programme.sequence->GetRevision() == revision;
    return run;
}

TEST(CancellationStress, EveryCancelledCarveEndsPromptlyAndLeavesNoObjectOrThread)
{
    luxel::RegisterClasses();
    const std::size_t objectsBefore = LiveObjectCount();
    const std::size_t threadsAtStart = ThreadCount();

    // Half the cancels come at a time spread over an uncancelled carve's length and a little
    // past it, so that some land after it; the other half at a progress spread over the
    // stages after the analysis, which are short.
    const CarveRun whole = CarveOnce(std::nullopt);
    ASSERT_EQ(whole.result, Kerfix::kResultSuccess);
    ASSERT_TRUE(whole.reachedTarget && whole.gotTransform);
    ASSERT_EQ(LiveObjectCount(), objectsBefore) << LiveObjectNames();
    // Counted after a first carve: a sanitizer's runtime starts a thread of its own with the first.
    const std::size_t threadsBefore = std::max(ThreadCountSettledTo(threadsAtStart), threadsAtStart);
    const Clock::duration carveLength = whole.length;
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<Clock::rep> time(0, carveLength.count() * 23 / 20);
    std::uniform_real_distribution<float> laterProgress(0.6f, 1.0f);
    std::int64_t landings[kLandings] = {};
    std::int64_t cancelled = 0;
    Clock::duration slowest{};
    const std::int64_t count = CancelCount();
    for (std::int64_t i = 0; i < count; ++i) {
        const CarveRun run = CarveOnce(i % 2 == 0 ? CancelMoment{Clock::duration(time(random)), 0.0f}
                                                  : CancelMoment{Clock::duration(), laterProgress(random)});
        const Landing landing = run.landedAfterReturn ? kAfterReturn : LandingAt(run.progressAtCancel);
        ++landings[landing];
        // A cancel sent after Carve returned has nothing to stop; one sent before it returned
        // stops it, unless it came after the carve's last look at its flag, when the carve
        // is complete.
        if (run.landedAfterReturn) {
            EXPECT_EQ(run.result, Kerfix::kResultSuccess) << "run " << i;
        } else if (run.result == Kerfix::kResultCancelled) {
            ++cancelled;
            EXPECT_TRUE(run.untouched) << "run " << i << ": a cancelled carve edits no track";
            EXPECT_LT(run.cancelToReturn, kPromptly) << "run " << i << ", " << kLandingNames[landing];
            slowest = std::max(slowest, run.cancelToReturn);
        } else {
            EXPECT_EQ(run.result, Kerfix::kResultSuccess) << "run " << i << ", " << kLandingNames[landing];
        }
        if (run.result == Kerfix::kResultSuccess) {
            EXPECT_TRUE(run.reachedTarget && run.gotTransform) << "run " << i;
        }
        ASSERT_EQ(LiveObjectCount(), objectsBefore) << "run " << i << ": " << LiveObjectNames();
        ASSERT_LE(ThreadCountSettledTo(threadsBefore), threadsBefore) << "run " << i;
    }
    std::cout << count << " cancels: " << cancelled << " carves cancelled, slowest "
              << std::chrono::duration<double, std::milli>(slowest).count() << " ms after its cancel; carve "
              << std::chrono::duration<double, std::milli>(carveLength).count() << " ms uncancelled\n";
    for (int l = 0; l < kLandings; ++l) std::cout << "  landed in the " << kLandingNames[l] << ": " << landings[l] << "\n";
    EXPECT_GT(cancelled, 0);
}

} // namespace
