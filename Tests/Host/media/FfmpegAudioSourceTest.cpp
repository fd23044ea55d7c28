#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <random>
#include <utility>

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

// Reads of `source` in the order a pattern gives, one (first, count) after another.
using ReadPattern = std::vector<std::pair<std::int64_t, std::uint32_t>>;

struct ReadAheadCase {
    const char* name;
    ReadPattern (*make)(std::int64_t total, std::int64_t second);
};

std::ostream& operator<<(std::ostream& out, const ReadAheadCase& pattern) { return out << pattern.name; }

ReadPattern SequentialOddBlocks(std::int64_t total, std::int64_t)
{
    ReadPattern reads;
    const std::uint32_t sizes[] = {1, 7, 333, 4096, 48, 1001, 2047};
    for (std::int64_t first = -500, i = 0; first < total + 500; first += sizes[i++ % std::size(sizes)])
        reads.emplace_back(first, sizes[i % std::size(sizes)]);
    return reads;
}

// Forward in windows that overlap, now and then back by less and by more than the samples
// kept behind.
ReadPattern BackwardSteps(std::int64_t total, std::int64_t second)
{
    ReadPattern reads;
    for (std::int64_t first = 0, i = 1; first < total; ++i) {
        reads.emplace_back(first, 3000);
        first += i % 50 != 0 ? 2000 : i % 100 != 0 ? -second / 2 : -3 * second / 2;
    }
    return reads;
}

ReadPattern RandomJumps(std::int64_t total, std::int64_t)
{
    ReadPattern reads;
    std::mt19937 generator(11);
    std::uniform_int_distribution<std::int64_t> first(-3000, total + 3000);
    std::uniform_int_distribution<std::uint32_t> count(1, 5000);
    for (int i = 0; i < 40; ++i) reads.emplace_back(first(generator), count(generator));
    return reads;
}

// Forward by about the distance up to which the source decodes on rather than seeks, then
// from the start again.
ReadPattern ForwardJumps(std::int64_t total, std::int64_t second)
{
    ReadPattern reads;
    for (int pass = 0; pass < 2; ++pass)
        for (std::int64_t first = pass * 100; first < total; first += 2 * second + 1500 + pass * 1000)
            reads.emplace_back(first, 512);
    return reads;
}

ReadPattern AcrossTheEnds(std::int64_t total, std::int64_t)
{
    return {{-4000, 1000}, {-700, 1500}, {total - 1000, 3000}, {total + 10, 100}, {-1, 2}, {total - 1, 1}, {5, 9000}};
}

const ReadAheadCase kReadPatterns[] = {
    {"SequentialOddBlocks", SequentialOddBlocks}, {"BackwardSteps", BackwardSteps}, {"RandomJumps", RandomJumps},
    {"ForwardJumps", ForwardJumps},               {"AcrossTheEnds", AcrossTheEnds},
};

struct ReadAheadClip {
    const char* file;
    const char* arguments;
    int outputRate;
};

std::ostream& operator<<(std::ostream& out, const ReadAheadClip& clip) { return out << clip.file; }

// Long enough for the read-ahead to refill many times and for seeks within the stream.
const ReadAheadClip kReadAheadClips[] = {
    {"tones_48000_stereo.m4a", "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=48000:d=7\" -c:a aac",
     48000},
    {"tones_44100_stereo.m4a", "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=44100:d=7\" -c:a aac",
     48000},
};

class FfmpegAudioSourceReadAhead : public ::testing::TestWithParam<std::tuple<ReadAheadClip, ReadAheadCase>> {};

// Every sample of every read, in the order read.
std::vector<float> ReadAll(FfmpegAudioSource& source, const ReadPattern& reads)
{
    std::vector<float> samples;
    const std::uint32_t channelCount = source.GetInfo().channelCount;
    for (const auto& [first, count] : reads) {
        std::vector<std::vector<float>> channels(channelCount, std::vector<float>(count, -9.0f));
        std::vector<float*> pointers;
        for (auto& channel : channels) pointers.push_back(channel.data());
        source.Read(first, count, pointers.data());
        for (const auto& channel : channels) samples.insert(samples.end(), channel.begin(), channel.end());
    }
    return samples;
}

TEST_P(FfmpegAudioSourceReadAhead, GivesTheSamplesOfDecodingOnRead)
{
    const auto& [clip, pattern] = GetParam();
    const std::string path = MediaTest::FfmpegClip(clip.file, clip.arguments);
    ASSERT_FALSE(path.empty());
    const tessera::FrameRate rate = tessera::FrameRate::FromFramesPerSecond(clip.outputRate);
    FfmpegAudioSource onRead(path, -1, rate, 2, FfmpegAudioSource::Decode::OnRead);
    FfmpegAudioSource ahead(path, -1, rate, 2, FfmpegAudioSource::Decode::Ahead);
    const std::int64_t total = onRead.GetInfo().sampleFrameCount;
    ASSERT_EQ(ahead.GetInfo().sampleFrameCount, total);
    const ReadPattern reads = pattern.make(total, clip.outputRate);

    const std::vector<float> expected = ReadAll(onRead, reads);
    const std::vector<float> got = ReadAll(ahead, reads);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i])) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Patterns, FfmpegAudioSourceReadAhead,
                         ::testing::Combine(::testing::ValuesIn(kReadAheadClips), ::testing::ValuesIn(kReadPatterns)));

// AAC's noise substitution draws on a generator that flushing leaves where it was: a read
// after a seek gives the same samples whatever was decoded before.
TEST(FfmpegAudioSource, GivesTheSameSamplesAfterASeekWhateverWasReadBefore)
{
    for (const ReadAheadClip& clip : kReadAheadClips) {
        const std::string path = MediaTest::FfmpegClip(clip.file, clip.arguments);
        ASSERT_FALSE(path.empty());
        const tessera::FrameRate rate = tessera::FrameRate::FromFramesPerSecond(clip.outputRate);
        // Further on than the source decodes on rather than seeks.
        const ReadPattern target = {{6 * std::int64_t(clip.outputRate), 4000}};
        for (const FfmpegAudioSource::Decode decode : {FfmpegAudioSource::Decode::OnRead, FfmpegAudioSource::Decode::Ahead}) {
            FfmpegAudioSource fresh(path, -1, rate, 2, decode);
            FfmpegAudioSource used(path, -1, rate, 2, decode);
            ReadAll(used, {{0, 3 * std::uint32_t(clip.outputRate)}});
            EXPECT_EQ(ReadAll(used, target), ReadAll(fresh, target)) << clip.file;
        }
    }
}

std::size_t CountThreads()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::size_t(std::distance(begin(tasks), end(tasks)));
}

TEST(FfmpegAudioSource, LeavesNoThreadDecodingAheadOnceDestroyed)
{
    const ReadAheadClip& clip = kReadAheadClips[0];
    const std::string path = MediaTest::FfmpegClip(clip.file, clip.arguments);
    ASSERT_FALSE(path.empty());
    const tessera::FrameRate rate = tessera::FrameRate::FromFramesPerSecond(clip.outputRate);
    // Counted after a first thread has come and gone: ThreadSanitizer starts one of its own then.
    {
        FfmpegAudioSource first(path, -1, rate, 2, FfmpegAudioSource::Decode::Ahead);
        ReadAll(first, {{0, 100}});
    }
    const std::size_t before = CountThreads();
    for (std::int64_t first = 0; first < 6 * clip.outputRate; first += clip.outputRate / 3) {
        // Destroyed while it decodes ahead of a read, after seeks that stop it mid-way.
        FfmpegAudioSource source(path, -1, rate, 2, FfmpegAudioSource::Decode::Ahead);
        ReadAll(source, {{first, 100}, {0, 100}, {first, 100}});
    }
    EXPECT_EQ(CountThreads(), before);
}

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
