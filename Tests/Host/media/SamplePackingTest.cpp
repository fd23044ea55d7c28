#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "media/SamplePacking.h"

namespace {

using media::PackFloatSamples;

// One channel through the kernel into one plane of `Sample`s.
template <typename Sample>
std::vector<Sample> PackMono(const std::vector<float>& samples, AVSampleFormat format)
{
    std::vector<Sample> packed(samples.size());
    const float* channels[] = {samples.data()};
    std::uint8_t* planes[] = {reinterpret_cast<std::uint8_t*>(packed.data())};
    PackFloatSamples(channels, 1, std::int32_t(samples.size()), format, planes);
    return packed;
}

// The decoders' scale back: every 16-bit value, and 24-bit values held in 32 bits (FFmpeg's
// s32 with the low byte zero) across their range, come back bit for bit.
TEST(SamplePacking, IntegersDecodedToFloatComeBackAsTheyWere)
{
    std::vector<std::int16_t> shorts;
    std::vector<float> shortsAsFloat;
    for (std::int32_t v = -32768; v <= 32767; ++v) {
        shorts.push_back(std::int16_t(v));
        shortsAsFloat.push_back(float(v) * (1.0f / 32768.0f));
    }
    EXPECT_EQ(PackMono<std::int16_t>(shortsAsFloat, AV_SAMPLE_FMT_S16), shorts);

    std::vector<std::int32_t> words;
    std::vector<float> wordsAsFloat;
    for (std::int64_t k = -(1 << 23); k < (1 << 23); k += 997) words.push_back(std::int32_t(k * 256));
    words.push_back(std::int32_t((1 << 23) - 1) * 256);
    for (const std::int32_t v : words) wordsAsFloat.push_back(float(v) * (1.0f / 2147483648.0f));
    EXPECT_EQ(PackMono<std::int32_t>(wordsAsFloat, AV_SAMPLE_FMT_S32P), words);
}

// A 32-bit integer as its decoded float and the low bits float leaves (the integer less the
// float, × 2^-31) packs back bit for bit, across the range and at both ends, and so does the
// same weighed mix of both as the mix of the integers.
TEST(SamplePacking, LowBitsAddedToTheFloatGiveThe32BitIntegerBack)
{
    constexpr double kScale = 2147483648.0;
    std::vector<std::int32_t> integers = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                          -1, 1, 0, 0x00ffffff, 0x7fffff81};
    for (std::int64_t v = std::numeric_limits<std::int32_t>::min(); v <= std::numeric_limits<std::int32_t>::max();
         v += 1234567891)
        integers.push_back(std::int32_t(v));
    std::vector<float> floats, lowBits, halfFloats, halfLowBits;
    std::vector<std::int32_t> halves;
    for (const std::int32_t v : integers) {
        floats.push_back(float(v) * float(1.0 / kScale));
        lowBits.push_back(float((double(v) - double(floats.back()) * kScale) / kScale));
        halfFloats.push_back(floats.back() * 0.5f);
        halfLowBits.push_back(lowBits.back() * 0.5f);
        halves.push_back(std::int32_t(std::nearbyint(double(v) / 2)));
    }
    for (const auto& [samples, low, expected] : {std::tuple{&floats, &lowBits, &integers},
                                                 std::tuple{&halfFloats, &halfLowBits, &halves}}) {
        std::vector<std::int32_t> packed(samples->size());
        const float* channels[] = {samples->data()};
        const float* lows[] = {low->data()};
        std::uint8_t* planes[] = {reinterpret_cast<std::uint8_t*>(packed.data())};
        PackFloatSamples(channels, 1, std::int32_t(packed.size()), AV_SAMPLE_FMT_S32, planes, lows);
        EXPECT_EQ(packed, *expected);
    }
    // Without them, the float alone keeps 24 significant bits.
    EXPECT_NE(PackMono<std::int32_t>(floats, AV_SAMPLE_FMT_S32), integers);
}

TEST(SamplePacking, ClipsBeyondFullScaleAndSilencesWhatIsNotANumber)
{
    const std::vector<float> beyond = {1.0f, 2.0f, -1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(PackMono<std::int16_t>(beyond, AV_SAMPLE_FMT_S16),
              (std::vector<std::int16_t>{32767, 32767, -32768, -32768, 0}));
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max(), kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(PackMono<std::int32_t>(beyond, AV_SAMPLE_FMT_S32), (std::vector<std::int32_t>{kMax, kMax, kMin, kMin, 0}));
    EXPECT_EQ(PackMono<std::uint8_t>({1.0f, -1.0f, 0.0f}, AV_SAMPLE_FMT_U8), (std::vector<std::uint8_t>{255, 0, 128}));
}

// Interleaved formats take the channels in turn, planar ones a plane each, at any count.
TEST(SamplePacking, InterleavesOrKeepsPlanesAsTheFormatSays)
{
    constexpr std::int32_t kChannels = 3, kCount = 7;
    std::vector<std::vector<float>> channels(kChannels);
    for (std::int32_t c = 0; c < kChannels; ++c)
        for (std::int32_t i = 0; i < kCount; ++i) channels[c].push_back(float(c * 100 + i) / 32768.0f);
    const float* pointers[] = {channels[0].data(), channels[1].data(), channels[2].data()};

    std::vector<std::int16_t> interleaved(kChannels * kCount);
    std::uint8_t* one[] = {reinterpret_cast<std::uint8_t*>(interleaved.data())};
    PackFloatSamples(pointers, kChannels, kCount, AV_SAMPLE_FMT_S16, one);
    std::vector<std::vector<double>> planar(kChannels, std::vector<double>(kCount));
    std::uint8_t* planes[] = {reinterpret_cast<std::uint8_t*>(planar[0].data()),
                              reinterpret_cast<std::uint8_t*>(planar[1].data()),
                              reinterpret_cast<std::uint8_t*>(planar[2].data())};
    PackFloatSamples(pointers, kChannels, kCount, AV_SAMPLE_FMT_DBLP, planes);
    for (std::int32_t c = 0; c < kChannels; ++c) {
        for (std::int32_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(interleaved[std::size_t(i * kChannels + c)], c * 100 + i) << c << " " << i;
            EXPECT_EQ(planar[c][i], double(channels[c][i])) << c << " " << i;
        }
    }
}

} // namespace
