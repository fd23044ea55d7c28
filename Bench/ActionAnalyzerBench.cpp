// ComputeAction on 512 × 288 "vuya" frames on one thread, beside a plain pass that reads every
// pixel's luma once (the memory-bound floor) and the kernels it is made of.
#include <benchmark/benchmark.h>

#include <emmintrin.h>
#include <random>
#include <vector>

#include "Support/TestFrames.h"
#include "VideoAnalysis/ActionAnalyzer.h"
#include "VideoAnalysis/ActionKernels.h"
#include "plinth/VideoFrame.h"

namespace {

using hubkit::classref::InterfaceRef;

constexpr std::int32_t kWidth = 512;
constexpr std::int32_t kHeight = 288;

// The seed is fixed, so every call makes the same pictures and BM_ComputeAction, BM_ReadLumaOnce
// and BM_CopyLuma all read equal data. Callers build the frames before their timed loop.
std::vector<InterfaceRef<plinth::IVideoFrame>> RandomFrames(int count)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> level(0, 255);
    std::vector<InterfaceRef<plinth::IVideoFrame>> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(KerfixTest::MakeLumaFrame(kWidth, kHeight, [&](std::int32_t, std::int32_t) {
            return static_cast<std::uint8_t>(level(random));
        }));
    return frames;
}

// Borrows the pixel address from the frame, so the caller must keep its reference while it reads.
// The frame has to be a plinth::VideoFrame, as the result of the query is used unchecked.
const std::uint8_t* PixelsOf(const InterfaceRef<plinth::IVideoFrame>& frame)
{
    return static_cast<plinth::VideoFrame*>(frame->QueryInterface("plinth::VideoFrame"))->GetBaseAddress();
}

void BM_ComputeAction(benchmark::State& state)
{
    const std::vector<InterfaceRef<plinth::IVideoFrame>> frames = RandomFrames(4);
    // One analyzer serves all iterations, which keeps its creation out of the timing and lets
    // anything it holds between calls carry over.
    const InterfaceRef<Kerfix::IActionAnalyzer> analyzer = Kerfix::CreateActionAnalyzer(kWidth, kHeight, 5, 0.1f);
    std::size_t next = 0;
    // The index runs 0, 1, 2, 3, 0 and so on, so two calls in a row never get the same frame.
    for (auto _ : state) benchmark::DoNotOptimize(analyzer->ComputeAction(frames[next++ % frames.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeAction);

// The yardstick: every pixel's luma read once and summed, sixteen bytes at a time, so that the
// pass costs what reading the frame costs.
void BM_ReadLumaOnce(benchmark::State& state)
{
    const std::vector<InterfaceRef<plinth::IVideoFrame>> frames = RandomFrames(4);
    // 512 × 4 × 288 = 589,824 bytes, or 36,864 loads of 16 bytes with no remainder. This treats
    // the rows as lying end to end without padding.
    const std::size_t bytes = std::size_t(kWidth) * 4 * kHeight;
    // In "vuya" order luma is the third byte of a pixel, which is bits 16 to 23 of a little-endian
    // 32-bit lane.
    const __m128i lumaMask = _mm_set1_epi32(0x00FF0000);
    std::size_t next = 0;
    for (auto _ : state) {
        const std::uint8_t* pixels = PixelsOf(frames[next++ % frames.size()]);
        __m128i sum = _mm_setzero_si128();
        for (std::size_t at = 0; at < bytes; at += 16) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + at));
            // Against zero, the sum of absolute differences is the plain sum of eight bytes in
            // each 64-bit half. Two luma bytes per half add at most 510 a step, far from overflow.
            sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(four, lumaMask), _mm_setzero_si128()));
        }
        benchmark::DoNotOptimize(_mm_cvtsi128_si64(sum) + _mm_extract_epi16(sum, 4));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadLumaOnce);

void BM_CopyLuma(benchmark::State& state)
{
    const std::vector<InterfaceRef<plinth::IVideoFrame>> frames = RandomFrames(4);
    // One byte per pixel, 147,456 in all, allocated once so that the loop times the copy alone.
    std::vector<std::uint8_t> luma(std::size_t(kWidth) * kHeight);
    std::size_t next = 0;
    for (auto _ : state) {
        Kerfix::CopyLuma(PixelsOf(frames[next++ % frames.size()]), 4, kWidth * 4, kHeight, kWidth, luma.data());
        benchmark::DoNotOptimize(luma.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyLuma);

void BM_BuildDifferenceTable(benchmark::State& state)
{
    std::mt19937 random(3);
    std::vector<std::uint8_t> previous(std::size_t(kWidth) * kHeight), current(previous.size());
    for (std::uint8_t& v : previous) v = static_cast<std::uint8_t>(random());
    for (std::uint8_t& v : current) v = static_cast<std::uint8_t>(random());
    std::vector<float> table(previous.size());
    for (auto _ : state) {
        Kerfix::BuildDifferenceTable(previous, current, kWidth, kHeight, table);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildDifferenceTable);

// The 50 + 2,500 + 50 window sums of one frame.
void BM_WindowMeans(benchmark::State& state)
{
    std::vector<float> table(std::size_t(kWidth) * kHeight);
    // A repeating ramp from 0 to 9,972, whole numbers that a float holds exactly; the last entry,
    // 147,455, gets 7,833.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = float(i % 9973);
    const Kerfix::WindowGrid grid{kWidth, kHeight, 25, 14, 4784};
    const Kerfix::WindowFamily families[] = {{1, 50, 462, 10}, {50, 50, 92, 52}, {50, 1, 18, 260}};
    // One iteration covers all three families, so an item is the 2,600 windows of a whole frame.
    for (auto _ : state)
        for (const Kerfix::WindowFamily& family : families)
            benchmark::DoNotOptimize(Kerfix::MaxWindowMean(table.data(), grid, family));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowMeans);

} // namespace

BENCHMARK_MAIN();
