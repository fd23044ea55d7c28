// Greedy cut placement on curves of 1 minute, 10 minutes and 2 hours at 24 frames per second,
// removing 10 %. The time per frame (items per second, and the time_per_frame counter) must
// stay nearly flat as the curve grows; the 1-minute curve is the yardstick. The window layout
// makes every frame a candidate of up to five windows (the candidates_per_frame counter); the
// selection sorts each frame once, and a window passes over the candidates an earlier window
// examined, so the time per frame should not follow that counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "CutOptimisation/ICutOptimizer.h"
#include "SyntheticActionCurves.h"

namespace {

using hubkit::classref::InterfaceRef;
using namespace Kerfix;

const tessera::FrameRate k24 = tessera::FrameRate::FromFramesPerSecond(24);

// Window frames per curve frame for windows 10000 wide every 2000 frames.
double CandidatesPerFrame(std::int64_t frames)
{
    const std::int64_t chunks = std::max<std::int64_t>(frames / 2000, 1);
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < chunks; ++k) {
        const std::int64_t centre = 2000 * (k + 1);
        total += std::min(centre + 5000, frames) - std::max<std::int64_t>(centre - 5000, 0);
    }
    return static_cast<double>(total) / static_cast<double>(frames);
}

// range(0): curve length in frames; range(1): one excluded range of 50 frames every that many
// frames (0: none), as the still-run exclusion of a carve gives.
void BM_GreedyOptimize(benchmark::State& state)
{
    const std::int64_t frames = state.range(0);
    const InterfaceRef<IActionData> curve = KerfixTest::MakeRandomActionCurve(frames, 2024);
    FrameRangeList excluded;
    if (state.range(1) > 0)
        for (std::int64_t first = state.range(1) / 2; first < frames; first += state.range(1))
            excluded.emplace_back(first, 50);
    const std::int64_t frameDelta = -frames / 10;
    const InterfaceRef<ICutOptimizer> optimizer = CreateCutOptimizerGreedy();
    CutList cuts;
    for (auto _ : state) {
        const std::uint32_t result = optimizer->Optimize(curve, excluded, k24, frameDelta, cuts);
        benchmark::DoNotOptimize(result);
        if (result != 0) state.SkipWithError("not all cuts placed");
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["candidates_per_frame"] = CandidatesPerFrame(frames);
}

constexpr std::int64_t kMinute = 24 * 60;
BENCHMARK(BM_GreedyOptimize)
    ->ArgNames({"frames", "excludeEvery"})
    ->Args({kMinute, 0})
    ->Args({10 * kMinute, 0})
    ->Args({120 * kMinute, 0})
    ->Args({kMinute, 500})
    ->Args({10 * kMinute, 500})
    ->Args({120 * kMinute, 500})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
