// The video analyzer over a render frame that answers every request at once: what the
// request, reorder and measure path costs per frame beyond ComputeAction itself, measured
// beside ComputeAction on the same frames. At 64 × 36 the measure is cheap and the path's own
// cost shows; at 512 × 288 it is what the analysis runs at.
#include <benchmark/benchmark.h>

#include <vector>

#include "Support/FakeRenderFrame.h"
#include "Support/ScopedRenderFrameClass.h"
#include "Support/SyntheticSequence.h"
#include "Support/SyntheticVideoSource.h"
#include "Support/TestFrames.h"
#include "VideoAnalysis/VideoAnalyzer.h"
#include "luxel/Luxel.h"

namespace {

using hubkit::classref::InterfaceRef;
using tessera::TickTime;

constexpr std::int64_t kFrames = 2000;
const tessera::FrameRate kRate = tessera::FrameRate::FromFramesPerSecond(25);

// Frames `width` wide at 16:9.
std::vector<InterfaceRef<plinth::IVideoFrame>> Frames(std::int32_t width)
{
    std::vector<InterfaceRef<plinth::IVideoFrame>> frames;
    for (std::uint8_t level : {20, 60, 100, 140})
        frames.push_back(KerfixTest::MakeLumaFrame(width, width * 9 / 16, [level](std::int32_t x, std::int32_t y) {
            return static_cast<std::uint8_t>(level + (x ^ y) % 64);
        }));
    return frames;
}

void BM_AnalyzeOverImmediateRenderer(benchmark::State& state)
{
    luxel::RegisterClasses();
    const auto width = static_cast<std::int32_t>(state.range(0));
    const std::vector<InterfaceRef<plinth::IVideoFrame>> frames = Frames(width);
    const InterfaceRef<KerfixTest::FakeRenderFrame> fake = KerfixTest::FakeRenderFrame::Create();
    fake->AnswerAtOnce([&frames, rate = kRate](const TickTime& time) {
        return frames[std::size_t(time.ToFrame64(rate)) % frames.size()];
    });
    KerfixTest::ScopedRenderFrameClass scoped(fake);

    spindle::SequenceSettings settings;
    settings.videoFrameRate = kRate;
    settings.videoFrameRect = {0, 0, width, width * 9 / 16};
    const auto source = std::make_shared<KerfixTest::SyntheticVideoSource>(
        1920, 1080, kRate, std::vector<KerfixTest::SyntheticSegment>{KerfixTest::SyntheticSegment::Solid(kFrames, 0)});
    const InterfaceRef<spindle::ISequence> sequence = KerfixTest::MakeVideoSequence(
        settings, {{0, TickTime(), TickTime(kFrames, kRate), TickTime(), source}});

    for (auto _ : state) {
        const InterfaceRef<Kerfix::IVideoAnalyzer> analyzer = Kerfix::CreateVideoAnalyzer();
        InterfaceRef<Kerfix::IActionData> curve;
        analyzer->Analyze(sequence, 512, curve);
        benchmark::DoNotOptimize(curve.Get());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AnalyzeOverImmediateRenderer)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// The yardstick: the same frames measured directly, in the same order.
void BM_ComputeActionAlone(benchmark::State& state)
{
    const auto width = static_cast<std::int32_t>(state.range(0));
    const std::vector<InterfaceRef<plinth::IVideoFrame>> frames = Frames(width);
    for (auto _ : state) {
        const InterfaceRef<Kerfix::IActionAnalyzer> analyzer =
            Kerfix::CreateActionAnalyzer(std::uint32_t(width), std::uint32_t(width * 9 / 16), 5, 0.1f);
        for (std::int64_t i = 0; i < kFrames; ++i)
            benchmark::DoNotOptimize(analyzer->ComputeAction(frames[std::size_t(i) % frames.size()]));
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ComputeActionAlone)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
