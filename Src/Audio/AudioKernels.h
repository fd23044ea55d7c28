// Inner loops of the audio cut aligner over plain arrays of 32-bit floats. Every array is
// indexed in sample frames from the first entry of the aligner's audio window; callers check
// that the reads stay inside it.
//
// The sums are sequential 32-bit float sums in the order written down below. The faster
// variants keep that order for every value they compute and gain speed only by computing
// several values side by side.
#pragma once

#include <cstddef>

namespace Kerfix {

// Normalised cross-correlation of the `length` samples of `mono` starting at p - h with those
// starting at p + lag - h (h = length / 2), each centred on a mean taken from the cumulative
// sum: mean = (cumulativeSum[q + h] - cumulativeSum[q - h]) / length for q = p and p + lag.
// 1 when either stretch has no variance. A negative lag compares with audio before p; the
// result is the same, bit for bit, as with the two stretches swapped. Reads the stretches and
// their cumulative sums from q - h to q + h; needs length >= 1 and p + lag >= h, p >= h.
float Correlate(const float* mono, const float* cumulativeSum, std::size_t p, std::ptrdiff_t lag, std::size_t length);

// scores[i] = Correlate(mono, cumulativeSum, p, firstLag + i, length) for i < lagCount, bit for
// bit: the lags are scored in vector lanes, each lane its own chain of sums. Uses AVX2 where the
// processor has it.
void CorrelateLags(const float* mono, const float* cumulativeSum, std::size_t p, std::ptrdiff_t firstLag,
                   std::size_t lagCount, std::size_t length, float* scores);
// The same with the instruction set every x86-64 processor has; CorrelateLags without AVX2.
void CorrelateLagsPortable(const float* mono, const float* cumulativeSum, std::size_t p, std::ptrdiff_t firstLag,
                           std::size_t lagCount, std::size_t length, float* scores);

// For c in [first, first + count): e = cumulativeEnergy[c + length] - cumulativeEnergy[c].
// Every e that is not negative and below `bestEnergy` replaces it, the earliest c winning
// among equal values; `bestIndex` receives its c. True when something replaced `bestEnergy`.
// Reads cumulativeEnergy[first, first + count + length). Uses AVX2 where the processor has it.
bool FindLeastEnergy(const float* cumulativeEnergy, std::size_t first, std::size_t count, std::size_t length,
                     float& bestEnergy, std::size_t& bestIndex);
// The same with the instruction set every x86-64 processor has; FindLeastEnergy without AVX2.
bool FindLeastEnergyPortable(const float* cumulativeEnergy, std::size_t first, std::size_t count, std::size_t length,
                             float& bestEnergy, std::size_t& bestIndex);

// The window's per-frame values of `count` frames of up to two channels (null: not used):
// mono[j] = (0 + first[j]) + second[j] and energies[j] = (0 + first[j]²) + second[j]².
void MixFrames(const float* first, const float* second, std::size_t count, float* mono, float* energies);

// Two running sums side by side: sumsA[j] = sumsA[j - 1] + a[j], starting from `startA` (and
// the same for b). `startA` and `startB` receive the last sums.
void RunningSums(const float* a, const float* b, std::size_t count, float& startA, float& startB, float* sumsA,
                 float* sumsB);

} // namespace Kerfix
