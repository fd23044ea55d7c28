#include "Audio/AudioKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Kerfix {

namespace {

// Eight floats side by side; the compiler maps it onto whatever vector registers the target
// has. Lane-wise arithmetic is the same IEEE arithmetic as on scalars.
using Lanes = float __attribute__((vector_size(32)));
using LaneMask = std::int32_t __attribute__((vector_size(32)));
constexpr std::size_t kLaneCount = sizeof(Lanes) / sizeof(float);

// Unaligned load. Through a reference: vectors wider than the baseline's registers are not
// passed by value.
void Load(Lanes& to, const float* from)
{
    std::memcpy(&to, from, sizeof to);
}

float Score(float sumXY, float sumXX, float sumYY)
{
    const float d = std::sqrt(sumXX * sumYY);
    return d > 0.0f ? sumXY / d : 1.0f;
}

// kVectors × kLaneCount consecutive lags from `firstLag`, sharing the x stretch, its mean and
// its sum of squares.
template <std::size_t kVectors>
void CorrelateBlock(const float* mono, const float* cumulativeSum, std::size_t p, std::size_t firstLag,
                    std::size_t length, float meanX, float sumXX, float* scores)
{
    const std::size_t h = length / 2;
    const float lengthF = static_cast<float>(length);
    Lanes meanY[kVectors];
    Lanes sumXY[kVectors] = {};
    Lanes sumYY[kVectors] = {};
    for (std::size_t v = 0; v < kVectors; ++v) {
        const std::size_t q = p + firstLag + v * kLaneCount;
        Lanes upper;
        Lanes lower;
        Load(upper, cumulativeSum + q + h);
        Load(lower, cumulativeSum + q - h);
        meanY[v] = (upper - lower) / lengthF;
    }
    const float* x = mono + p - h;
    const float* y = mono + p + firstLag - h;
    for (std::size_t j = 0; j < length; ++j) {
        const float dx = x[j] - meanX;
        for (std::size_t v = 0; v < kVectors; ++v) {
            Lanes dy;
            Load(dy, y + j + v * kLaneCount);
            dy -= meanY[v];
            sumXY[v] += dx * dy;
            sumYY[v] += dy * dy;
        }
    }
    for (std::size_t v = 0; v < kVectors; ++v)
        for (std::size_t lane = 0; lane < kLaneCount; ++lane)
            scores[v * kLaneCount + lane] = Score(sumXY[v][lane], sumXX, sumYY[v][lane]);
}

} // namespace

float Correlate(const float* mono, const float* cumulativeSum, std::size_t p, std::size_t lag, std::size_t length)
{
    const std::size_t h = length / 2;
    const float lengthF = static_cast<float>(length);
    const float meanX = (cumulativeSum[p + h] - cumulativeSum[p - h]) / lengthF;
    const float meanY = (cumulativeSum[p + lag + h] - cumulativeSum[p + lag - h]) / lengthF;
    const float* x = mono + p - h;
    const float* y = mono + p + lag - h;
    float sumXY = 0.0f;
    float sumXX = 0.0f;
    float sumYY = 0.0f;
    for (std::size_t j = 0; j < length; ++j) {
        const float dx = x[j] - meanX;
        const float dy = y[j] - meanY;
        sumXY += dx * dy;
        sumXX += dx * dx;
        sumYY += dy * dy;
    }
    return Score(sumXY, sumXX, sumYY);
}

void CorrelateLags(const float* mono, const float* cumulativeSum, std::size_t p, std::size_t firstLag,
                   std::size_t lagCount, std::size_t length, float* scores)
{
    constexpr std::size_t kWideBlock = 2 * kLaneCount;
    std::size_t i = 0;
    if (lagCount >= kLaneCount) {
        const std::size_t h = length / 2;
        const float meanX = (cumulativeSum[p + h] - cumulativeSum[p - h]) / static_cast<float>(length);
        const float* x = mono + p - h;
        float sumXX = 0.0f;
        for (std::size_t j = 0; j < length; ++j) {
            const float dx = x[j] - meanX;
            sumXX += dx * dx;
        }
        for (; i + kWideBlock <= lagCount; i += kWideBlock)
            CorrelateBlock<2>(mono, cumulativeSum, p, firstLag + i, length, meanX, sumXX, scores + i);
        for (; i + kLaneCount <= lagCount; i += kLaneCount)
            CorrelateBlock<1>(mono, cumulativeSum, p, firstLag + i, length, meanX, sumXX, scores + i);
    }
    for (; i < lagCount; ++i) scores[i] = Correlate(mono, cumulativeSum, p, firstLag + i, length);
}

bool FindLeastEnergy(const float* cumulativeEnergy, std::size_t first, std::size_t count, std::size_t length,
                     float& bestEnergy, std::size_t& bestIndex)
{
    // Lane indices are 32-bit: the candidates go through in slices that such an index covers.
    constexpr std::size_t kSlice = std::size_t(1) << 30;
    const float* lower = cumulativeEnergy + first;
    const float* upper = cumulativeEnergy + first + length;
    bool found = false;
    std::size_t done = 0;
    while (count - done >= kLaneCount) {
        const std::size_t sliceEnd = done + std::min(kSlice, (count - done) / kLaneCount * kLaneCount);
        const Lanes zero = {};
        Lanes best = zero + bestEnergy;
        LaneMask at = LaneMask{} - 1;
        LaneMask index = {0, 1, 2, 3, 4, 5, 6, 7};
        for (std::size_t i = done; i < sliceEnd; i += kLaneCount) {
            Lanes energy;
            Lanes before;
            Load(energy, upper + i);
            Load(before, lower + i);
            energy -= before;
            const LaneMask take = (energy >= zero) & (energy < best);
            best = take ? energy : best;
            at = take ? index : at;
            index += static_cast<std::int32_t>(kLaneCount);
        }
        // Each lane kept its own earliest least value: the least of them wins, then the earliest.
        std::int64_t winner = -1;
        float winnerEnergy = bestEnergy;
        for (std::size_t lane = 0; lane < kLaneCount; ++lane) {
            if (at[lane] < 0) continue;
            if (winner < 0 || best[lane] < winnerEnergy || (best[lane] == winnerEnergy && at[lane] < winner)) {
                winner = at[lane];
                winnerEnergy = best[lane];
            }
        }
        if (winner >= 0) {
            bestEnergy = winnerEnergy;
            bestIndex = first + done + static_cast<std::size_t>(winner);
            found = true;
        }
        done = sliceEnd;
    }
    for (std::size_t i = done; i < count; ++i) {
        const float energy = upper[i] - lower[i];
        if (energy >= 0.0f && energy < bestEnergy) {
            bestEnergy = energy;
            bestIndex = first + i;
            found = true;
        }
    }
    return found;
}

} // namespace Kerfix
