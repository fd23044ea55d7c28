// The kernels against plain transcriptions of their definitions, on random data with a fixed
// seed and sizes around the vector widths. The results must agree bit for bit: the kernels
// may compute values side by side but never in another order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Audio/AudioKernels.h"

namespace {

// Holds a test signal and its running sum: sums[i] is the total of mono[0] to mono[i], itself
// included. The kernels take both arrays, so whoever changes mono must rebuild sums.
struct Signal {
    std::vector<float> mono;
    std::vector<float> sums;
};

Signal RandomSignal(std::size_t frames, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    Signal s;
    s.mono.resize(frames);
    s.sums.resize(frames);
    float sum = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        // The shift leaves 53 random bits, which a double holds exactly; divided by 2^53 they give
        // a value from 0 up to 1, then moved to lie around zero.
        s.mono[i] = static_cast<float>(static_cast<double>(random() >> 11) / 9007199254740992.0) - 0.5f;
        sum += s.mono[i];
        s.sums[i] = sum;
    }
    return s;
}

// Scores the stretch of length samples from p - h against the one lying d samples away. For length
// 9, h is 4 and the first stretch is mono[p - 4] to mono[p + 4]. A negative d wraps in the
// unsigned sum and comes out right as long as p + d is at least h.
float NaiveCorrelate(const Signal& s, std::size_t p, std::ptrdiff_t d, std::size_t length)
{
    const std::size_t h = length / 2;
    const float meanX = (s.sums[p + h] - s.sums[p - h]) / static_cast<float>(length);
    const float meanY = (s.sums[p + d + h] - s.sums[p + d - h]) / static_cast<float>(length);
    float sxy = 0.0f;
    float sxx = 0.0f;
    float syy = 0.0f;
    // Each product is added in index order, since float addition rounds at every step and another
    // grouping could change the last bits that the tests compare.
    for (std::size_t j = 0; j < length; ++j) {
        const float x = s.mono[p - h + j] - meanX;
        const float y = s.mono[p + d - h + j] - meanY;
        sxy = sxy + x * y;
        sxx = sxx + x * x;
        syy = syy + y * y;
    }
    const float root = std::sqrt(sxx * syy);
    return root > 0.0f ? sxy / root : 1.0f;
}

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here, though == takes them
// as equal.
std::uint32_t Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(AudioKernels, CorrelateLagsMatchesTheNaiveSumsBitForBit)
{
    const Signal s = RandomSignal(8192, 20240611);
    for (std::size_t length : {1u, 2u, 3u, 7u, 8u, 9u, 16u, 17u, 33u, 960u, 1001u}) {
        for (std::size_t lagCount : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 577u}) {
            // Negative lags compare with audio before p, as a removal's search does.
            for (std::ptrdiff_t firstLag : {0, 1, 5, 192, -1, -9, -600}) {
                // Far enough in for the longest reach back: lag -600 with length 1001 starts at
                // 1200 - 600 - 500 = 100.
                const std::size_t p = 1200;
                std::vector<float> scores(lagCount);
                std::vector<float> portable(lagCount);
                Kerfix::CorrelateLags(s.mono.data(), s.sums.data(), p, firstLag, lagCount, length, scores.data());
                Kerfix::CorrelateLagsPortable(s.mono.data(), s.sums.data(), p, firstLag, lagCount, length, portable.data());
                for (std::size_t i = 0; i < lagCount; ++i) {
                    const std::ptrdiff_t lag = firstLag + std::ptrdiff_t(i);
                    const float expected = NaiveCorrelate(s, p, lag, length);
                    ASSERT_EQ(Bits(expected), Bits(scores[i]))
                        << "length " << length << " lags " << lagCount << " first " << firstLag << " lag " << i;
                    ASSERT_EQ(Bits(expected), Bits(portable[i])) << "length " << length << " lag " << i;
                    ASSERT_EQ(Bits(expected), Bits(Kerfix::Correlate(s.mono.data(), s.sums.data(), p, lag, length)));
                    // The same two stretches the other way round score the same.
                    if (lag < 0) {
                        // Lag -9 from 1200 becomes lag 9 from 1191. Only x and y trade places, and
                        // both x * y and sxx * syy commute, so even the rounding is the same.
                        const std::size_t before = std::size_t(std::ptrdiff_t(p) + lag);
                        ASSERT_EQ(Bits(expected),
                                  Bits(Kerfix::Correlate(s.mono.data(), s.sums.data(), before, -lag, length)));
                    }
                }
            }
        }
    }
}

TEST(AudioKernels, CorrelationWithoutVarianceIsOne)
{
    // A constant stretch has no variance: the score is 1 whatever the other stretch holds.
    Signal s = RandomSignal(4096, 7);
    for (std::size_t i = 1000; i < 1100; ++i) s.mono[i] = 0.25f;
    float sum = 0.0f;
    // The means come from the sums, so these must follow the edit. The stretch scored below is
    // 1008 to 1071, inside the constant run, while the lags from 200 on compare it with random
    // samples.
    for (std::size_t i = 0; i < s.mono.size(); ++i) s.sums[i] = sum += s.mono[i];
    std::vector<float> scores(20);
    Kerfix::CorrelateLags(s.mono.data(), s.sums.data(), 1040, 200, scores.size(), 64, scores.data());
    for (float score : scores) EXPECT_EQ(1.0f, score);
}

TEST(AudioKernels, FindLeastEnergyMatchesASequentialScan)
{
    std::mt19937_64 random(99);
    for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 100u, 1001u, 4096u}) {
        for (std::size_t length : {1u, 5u, 768u}) {
            for (float start : {std::numeric_limits<float>::infinity(), 0.5f}) {
                // Coarse values give ties; the array is not monotonic, so some differences are negative.
                std::vector<float> energy(count + length + 3);
                // Multiples of 0.125 from 0 to 1.875 are exact in float, and so are their
                // differences, so ties are true ties.
                for (float& e : energy) e = static_cast<float>(random() % 16) * 0.125f;
                float expectedBest = start;
                std::size_t expectedIndex = 0;
                bool expectedFound = false;
                for (std::size_t c = 3; c < 3 + count; ++c) {
                    const float e = energy[c + length] - energy[c];
                    // The strict comparison keeps the first of equal candidates and refuses one
                    // that only equals start: with start 0.5, a difference of 0.5 is not found.
                    if (e >= 0.0f && e < expectedBest) {
                        expectedBest = e;
                        expectedIndex = c;
                        expectedFound = true;
                    }
                }
                for (const auto kernel : {&Kerfix::FindLeastEnergy, &Kerfix::FindLeastEnergyPortable}) {
                    float best = start;
                    // A marker that must survive when nothing is found, as with count 0. A found
                    // index counts from the start of the array, not from the first candidate at 3.
                    std::size_t index = 12345;
                    const bool found = kernel(energy.data(), 3, count, length, best, index);
                    ASSERT_EQ(expectedFound, found) << count << " " << length;
                    EXPECT_EQ(expectedBest, best);
                    EXPECT_EQ(found ? expectedIndex : 12345u, index) << count << " " << length;
                }
            }
        }
    }
}
