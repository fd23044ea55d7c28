#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "MediaTestClips.h"
#include "media/FfmpegAudioSource.h"
#include "media/MediaError.h"

namespace {

using media::FfmpegAudioSource;

// FFmpeg's sine source: 1000 Hz at an amplitude of 1/8, two seconds at 44.1 kHz.
constexpr double kFrequency = 1000.0;
constexpr double kAmplitude = 0.125;

struct SineClip {
    const char* file;
    const char* codecOptions;
    std::uint32_t channels; // asked of the source
    int outputRate;
    // Matroska keeps AAC's 1024 samples of encoder delay at the start; MP4 cuts them.
    double delaySeconds;
    // Allowed error of a sample read at random against the same sample read in sequence:
    // PCM decodes identically after a seek, AAC's overlapping frames nearly so.
    float seekTolerance;
};

std::ostream& operator<<(std::ostream& out, const SineClip& clip)
{
    return out << clip.file << " as " << clip.channels << " channels at " << clip.outputRate;
}

// Stereo with the sine at full level in both channels.
#define STEREO "-af \"pan=stereo|c0=c0|c1=c0\" "

const SineClip kSineClips[] = {
    {"sine_44100_mono.wav", "-c:a pcm_s16le", 1, 48000, 0.0, 1e-6f},
    // Mono spread to both channels at full level.
    {"sine_44100_mono_to_stereo.wav", "-c:a pcm_s16le", 2, 48000, 0.0, 1e-6f},
    {"sine_44100_stereo.m4a", STEREO "-c:a aac", 2, 48000, 0.0, 2e-3f},
    // Stereo mixed down to mono keeps the level: the mean of the channels.
    {"sine_44100_stereo_down.mkv", STEREO "-c:a aac", 1, 32000, 1024.0 / 44100, 2e-3f},
};

#undef STEREO

class FfmpegAudioSourceResampling : public ::testing::TestWithParam<SineClip> {
protected:
    void SetUp() override
    {
        path = MediaTest::FfmpegClip(GetParam().file, "-f lavfi -i sine=f=1000:r=44100:d=2 " +
                                                          std::string(GetParam().codecOptions));
        ASSERT_FALSE(path.empty());
    }
    FfmpegAudioSource Open() const
    {
        return FfmpegAudioSource(path, -1, tessera::FrameRate::FromFramesPerSecond(GetParam().outputRate),
                                 GetParam().channels);
    }
    // `count` frames from `first`, one vector per channel.
    static std::vector<std::vector<float>> Read(FfmpegAudioSource& source, std::int64_t first, std::uint32_t count)
    {
        std::vector<std::vector<float>> channels(source.GetInfo().channelCount, std::vector<float>(count, -9.0f));
        std::vector<float*> pointers;
        for (auto& channel : channels) pointers.push_back(channel.data());
        source.Read(first, count, pointers.data());
        return channels;
    }
    std::string path;
};

TEST_P(FfmpegAudioSourceResampling, LastsTheStreamAtTheNewRate)
{
    FfmpegAudioSource source = Open();
    EXPECT_EQ(source.GetPath(), path);
    EXPECT_EQ(source.GetInfo().channelCount, GetParam().channels);
    EXPECT_EQ(source.GetInfo().sampleRate, tessera::FrameRate::FromFramesPerSecond(GetParam().outputRate));
    EXPECT_EQ(source.GetStreamInfo().sampleRate, 44100);
    // Two seconds, give or take an AAC frame of padding.
    EXPECT_NEAR(double(source.GetInfo().sampleFrameCount), 2.0 * GetParam().outputRate, GetParam().outputRate / 40.0);
}

TEST_P(FfmpegAudioSourceResampling, KeepsFrequencyAndLevel)
{
    FfmpegAudioSource source = Open();
    const int rate = GetParam().outputRate;
    // The middle second, away from the codec's ramps at the ends.
    const auto channels = Read(source, rate / 2, std::uint32_t(rate));
    for (const auto& channel : channels) {
        EXPECT_NEAR(MediaTest::MeasureFrequency(channel, rate), kFrequency, 0.5);
        EXPECT_NEAR(MediaTest::Peak(channel), kAmplitude, 0.01);
    }
    // The sine's phase carries over: sample n is sin(2π f n / rate) shifted by the resampler
    // by under a sample.
    const auto reference =
        MediaTest::Sine(kFrequency, kAmplitude, rate, rate / 2 - GetParam().delaySeconds * rate, std::size_t(rate));
    double error = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) error = std::max(error, double(std::fabs(channels[0][i] - reference[i])));
    EXPECT_LT(error, kAmplitude * 2 * M_PI * kFrequency / rate + 0.01);
}

TEST_P(FfmpegAudioSourceResampling, GivesTheSameSamplesInAnyBlocksAndOrder)
{
    const std::int64_t total = Open().GetInfo().sampleFrameCount;
    FfmpegAudioSource whole = Open();
    const auto expected = Read(whole, 0, std::uint32_t(total));

    // Odd blocks in sequence: the same decode, so exactly the same samples.
    FfmpegAudioSource blocks = Open();
    const std::uint32_t sizes[] = {1, 7, 333, 4096, 48, 1001};
    std::int64_t position = 0;
    for (std::size_t i = 0; position < total; ++i) {
        const std::uint32_t count = std::uint32_t(std::min<std::int64_t>(sizes[i % std::size(sizes)], total - position));
        const auto got = Read(blocks, position, count);
        for (std::size_t c = 0; c < got.size(); ++c)
            for (std::uint32_t s = 0; s < count; ++s)
                ASSERT_EQ(got[c][s], expected[c][std::size_t(position) + s]) << "sample " << position + s;
        position += count;
    }

    // Windows at random places, forward and back, some far: seeks.
    FfmpegAudioSource random = Open();
    std::mt19937 generator(5);
    std::uniform_int_distribution<std::int64_t> start(0, total - 2000);
    for (int i = 0; i < 12; ++i) {
        const std::int64_t first = start(generator);
        const auto got = Read(random, first, 2000);
        float worst = 0.0f;
        for (std::size_t c = 0; c < got.size(); ++c)
            for (std::size_t s = 0; s < 2000; ++s)
                worst = std::max(worst, std::fabs(got[c][s] - expected[c][std::size_t(first) + s]));
        EXPECT_LE(worst, GetParam().seekTolerance) << "window at " << first;
    }
}

TEST_P(FfmpegAudioSourceResampling, IsSilentOutsideTheStream)
{
    FfmpegAudioSource source = Open();
    const std::int64_t total = source.GetInfo().sampleFrameCount;
    const auto start = Read(source, 0, 400);
    const auto before = Read(source, -100, 200);
    const auto after = Read(source, total - 50, 100);
    const auto far = Read(source, total + 1000, 10);
    for (std::size_t c = 0; c < before.size(); ++c) {
        for (int s = 0; s < 100; ++s) ASSERT_EQ(before[c][s], 0.0f);
        for (int s = 100; s < 200; ++s) ASSERT_EQ(before[c][s], start[c][s - 100]);
        for (int s = 50; s < 100; ++s) ASSERT_EQ(after[c][s], 0.0f);
        for (const float sample : far[c]) ASSERT_EQ(sample, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(SineClips, FfmpegAudioSourceResampling, ::testing::ValuesIn(kSineClips));

TEST(FfmpegAudioSource, RefusesAFileWithoutAudio)
{
    const std::string path = MediaTest::FfmpegClip("video_only.mkv", "-f lavfi -i testsrc2=s=64x48:r=25 -frames:v 5 -c:v ffv1");
    ASSERT_FALSE(path.empty());
    try {
        FfmpegAudioSource source(path, -1, tessera::FrameRate::FromFramesPerSecond(48000), 2);
        ADD_FAILURE() << "no error";
    } catch (const media::MediaError& error) {
        EXPECT_EQ(error.GetKind(), media::MediaError::Kind::NoStreams);
        EXPECT_NE(std::string(error.what()).find("has no audio stream"), std::string::npos) << error.what();
    }
}

} // namespace
