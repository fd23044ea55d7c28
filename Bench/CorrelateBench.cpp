// The aligner's correlation over its lag range at the default settings (lags of 192 to 767
// sample frames, comparison length 959) against plain dot products of the same length, one per
// lag: the same count of products, summed one after another as a plain loop does. All three
// report time per lag; the ratio of BM_CorrelateLags to BM_DotProducts is the figure.
// BM_CorrelateLagsPortable is the build without AVX2; BM_CorrelateEachLag scores the lags one
// at a time with the scalar kernel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Audio/AudioKernels.h"

namespace {

constexpr std::size_t kFirstLag = 192;
constexpr std::size_t kLagCount = 576;
constexpr std::size_t kLength = 959;
constexpr std::size_t kPosition = 4000;

struct Signal {
    std::vector<float> mono;
    std::vector<float> sums;
    Signal() : mono(8192), sums(8192)
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        float sum = 0.0f;
        for (std::size_t i = 0; i < mono.size(); ++i) {
            mono[i] = uniform(random);
            sums[i] = sum += mono[i];
        }
    }
};

void SetPerLag(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kLagCount);
    state.counters["time_per_lag"] = benchmark::Counter(
        static_cast<double>(kLagCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CorrelateLags(benchmark::State& state)
{
    const Signal s;
    std::vector<float> scores(kLagCount);
    for (auto _ : state) {
        Kerfix::CorrelateLags(s.mono.data(), s.sums.data(), kPosition, kFirstLag, kLagCount, kLength, scores.data());
        benchmark::DoNotOptimize(scores.data());
        benchmark::ClobberMemory();
    }
    SetPerLag(state);
}

void BM_CorrelateLagsPortable(benchmark::State& state)
{
    const Signal s;
    std::vector<float> scores(kLagCount);
    for (auto _ : state) {
        Kerfix::CorrelateLagsPortable(s.mono.data(), s.sums.data(), kPosition, kFirstLag, kLagCount, kLength,
                                      scores.data());
        benchmark::DoNotOptimize(scores.data());
        benchmark::ClobberMemory();
    }
    SetPerLag(state);
}

void BM_CorrelateEachLag(benchmark::State& state)
{
    const Signal s;
    std::vector<float> scores(kLagCount);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLagCount; ++i)
            scores[i] = Kerfix::Correlate(s.mono.data(), s.sums.data(), kPosition, kFirstLag + i, kLength);
        benchmark::DoNotOptimize(scores.data());
        benchmark::ClobberMemory();
    }
    SetPerLag(state);
}

void BM_DotProducts(benchmark::State& state)
{
    const Signal s;
    std::vector<float> dots(kLagCount);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLagCount; ++i) {
            const float* x = s.mono.data() + kPosition;
            const float* y = s.mono.data() + kPosition + kFirstLag + i;
            float dot = 0.0f;
            for (std::size_t j = 0; j < kLength; ++j) dot += x[j] * y[j];
            dots[i] = dot;
        }
        benchmark::DoNotOptimize(dots.data());
        benchmark::ClobberMemory();
    }
    SetPerLag(state);
}

BENCHMARK(BM_CorrelateLags);
BENCHMARK(BM_CorrelateLagsPortable);
BENCHMARK(BM_CorrelateEachLag);
BENCHMARK(BM_DotProducts);

} // namespace

BENCHMARK_MAIN();
