/*
 * Generates audio patterns in memory and serves them as sources that repeat the pattern up to a
 * set length. The Make functions fill one array per channel, and the speech-like and silent ones
 * also list the quiet stretches of a single pattern. Read, Sample and GapAt each reduce a source
 * frame to a position in the pattern, so a frame's samples and its quiet state come from the same
 * place. Random patterns draw from one seeded engine, which makes the order of the draws part of
 * the result.
 */
#include "SyntheticAudioSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace KerfixTest {

namespace {

// Uniform in [0, 1) from the raw bits, so the values do not depend on the library's distributions.
double Uniform(std::mt19937_64& random)
{
    // Dropping 11 of the 64 bits leaves 53, which a double holds exactly, and the divisor is 2 to
    // the power 53. The largest result is therefore just below 1 and is never rounded up to it.
    return static_cast<double>(random() >> 11) * (1.0 / 9007199254740992.0);
}

// The result keeps its fraction; callers that need a whole frame count truncate it. At 48000
// frames per second, 0.015 s gives 720.
double SecondsToFrames(double seconds, const tessera::FrameRate& rate)
{
    return seconds * rate.GetFramesPerSecond();
}

} // namespace

SyntheticAudioSource::SyntheticAudioSource(std::string name, const tessera::FrameRate& sampleRate,
                                           std::vector<std::vector<float>> pattern, std::int64_t frameCount,
                                           std::vector<QuietGap> gaps)
    : name(std::move(name)), pattern(std::move(pattern)), gaps(std::move(gaps))
{
    info.sampleRate = sampleRate;
    // The parameter has been moved from by now, so the count must come from the member.
    info.channelCount = static_cast<std::uint32_t>(this->pattern.size());
    info.sampleFrameCount = frameCount;
}

const media::AudioSourceInfo& SyntheticAudioSource::GetInfo() const
{
    return info;
}

// Fills each channel in three steps: zeros before frame 0, runs copied from the pattern, then
// zeros for what remains after the source's end.
void SyntheticAudioSource::Read(std::int64_t first, std::uint32_t count, float* const* channels)
{
    for (std::uint32_t c = 0; c < info.channelCount; ++c) {
        const std::vector<float>& samples = pattern[c];
        const std::int64_t period = static_cast<std::int64_t>(samples.size());
        float* out = channels[c];
        std::int64_t j = 0;
        for (; j < count && first + j < 0; ++j) out[j] = 0.0f;
        // The check on period comes before the modulo in the body; an empty pattern skips the
        // copying and is read as zeros.
        while (j < count && first + j < info.sampleFrameCount && period > 0) {
            const std::int64_t at = (first + j) % period;
            // A run stops at the end of the request, of the pattern or of the source, whichever is
            // nearest. With a period of 100, reading 120 frames from 250 in a long source copies
            // 50 frames from position 50, then 70 from position 0.
            const std::int64_t n = std::min({std::int64_t(count) - j, period - at, info.sampleFrameCount - (first + j)});
            std::copy_n(samples.data() + at, n, out + j);
            j += n;
        }
        for (; j < count; ++j) out[j] = 0.0f;
    }
}

std::string SyntheticAudioSource::GetPath() const
{
    return "synthetic:" + name;
}

float SyntheticAudioSource::Sample(std::uint32_t channel, std::int64_t frame) const
{
    if (frame < 0 || frame >= info.sampleFrameCount || channel >= info.channelCount) return 0.0f;
    const std::vector<float>& samples = pattern[channel];
    return samples[static_cast<std::size_t>(frame % static_cast<std::int64_t>(samples.size()))];
}

QuietGap SyntheticAudioSource::GapAt(std::int64_t frame) const
{
    if (frame < 0 || frame >= info.sampleFrameCount || pattern.empty() || pattern[0].empty()) return {};
    const std::int64_t period = static_cast<std::int64_t>(pattern[0].size());
    const std::int64_t base = frame / period * period;
    const std::int64_t at = frame - base;
    // Finds the first gap ending after the position, which needs the gaps sorted and not
    // overlapping. With gaps [10, 20) and [50, 60) and a period of 100, frame 155 is position 55
    // and yields [150, 160). Frame 130 is position 30; the gap found starts later, at 50, so the
    // result is empty.
    const auto gap = std::upper_bound(gaps.begin(), gaps.end(), at,
                                      [](std::int64_t f, const QuietGap& g) { return f < g.end; });
    if (gap == gaps.end() || gap->first > at) return {};
    return {base + gap->first, base + gap->end};
}

bool SyntheticAudioSource::IsQuiet(std::int64_t frame) const
{
    const QuietGap gap = GapAt(frame);
    return gap.end > gap.first;
}

std::shared_ptr<SyntheticAudioSource> MakeTone(const tessera::FrameRate& sampleRate, std::uint32_t channels,
                                               std::int64_t frames, double frequency, float amplitude)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    // Phase advance per frame in radians. Each sample multiplies it by the frame number instead of
    // adding it up, so rounding errors do not accumulate along the tone.
    const double step = 2.0 * std::numbers::pi * frequency / sampleRate.GetFramesPerSecond();
    for (std::int64_t n = 0; n < frames; ++n) samples[n] = amplitude * static_cast<float>(std::sin(step * double(n)));
    return std::make_shared<SyntheticAudioSource>("tone", sampleRate, std::vector<std::vector<float>>(channels, samples),
                                                  frames);
}

std::shared_ptr<SyntheticAudioSource> MakeNoise(const tessera::FrameRate& sampleRate, std::uint32_t channels,
                                                std::int64_t frames, std::uint64_t seed, float amplitude)
{
    std::mt19937_64 random(seed);
    std::vector<std::vector<float>> pattern(channels, std::vector<float>(static_cast<std::size_t>(frames)));
    // Channels draw in turn within each frame, so they carry different noise, and the channel
    // count affects which samples a seed gives.
    for (std::int64_t n = 0; n < frames; ++n)
        for (std::uint32_t c = 0; c < channels; ++c)
            pattern[c][n] = amplitude * static_cast<float>(2.0 * Uniform(random) - 1.0);
    return std::make_shared<SyntheticAudioSource>("noise", sampleRate, std::move(pattern), frames);
}

std::shared_ptr<SyntheticAudioSource> MakeSilence(const tessera::FrameRate& sampleRate, std::uint32_t channels,
                                                  std::int64_t frames)
{
    // One zero sample per channel is enough, since it repeats over the whole length. The gap [0,
    // 1) covers that pattern, so GapAt(500) in a longer source reports [500, 501), not the whole
    // silence.
    return std::make_shared<SyntheticAudioSource>(
        "silence", sampleRate, std::vector<std::vector<float>>(channels, std::vector<float>(1, 0.0f)), frames,
        std::vector<QuietGap>{{0, 1}});
}

std::shared_ptr<SyntheticAudioSource> MakeSpeechLike(const tessera::FrameRate& sampleRate, std::uint32_t channels,
                                                     std::int64_t frames, std::uint64_t seed,
                                                     std::int64_t patternFrames)
{
    constexpr double kFloor = 0.0008;
    std::mt19937_64 random(seed);
    // At least one frame, so the pattern has something to repeat, and no longer than the source
    // itself.
    const std::int64_t period = std::max<std::int64_t>(1, std::min(patternFrames, frames));
    std::vector<std::vector<float>> pattern(channels, std::vector<float>(static_cast<std::size_t>(period)));
    std::vector<QuietGap> gaps;
    const double rate = sampleRate.GetFramesPerSecond();
    // At 48000 frames per second this is 720 frames, while the shortest burst has about 7200, so
    // the fade in and the fade out never meet.
    const double fade = SecondsToFrames(0.015, sampleRate);
    std::int64_t n = 0;
    while (n < period) {
        const std::int64_t burst = static_cast<std::int64_t>(SecondsToFrames(0.15 + 0.30 * Uniform(random), sampleRate));
        const std::int64_t gap = static_cast<std::int64_t>(SecondsToFrames(0.06 + 0.14 * Uniform(random), sampleRate));
        const double pitch = 90.0 + 160.0 * Uniform(random);
        const double level = 0.25 + 0.1 * Uniform(random);
        const double phase = 2.0 * std::numbers::pi * Uniform(random);
        // A burst is laid down only if its gap fits too, so none is cut short. With a period of
        // 48000, a burst of 9600 and a gap of 4800 at frame 40000 would end at 54400, so frames
        // 40000 to 47999 become a gap instead.
        if (n + burst + gap > period) {
            // The pattern ends quiet, so that it repeats from a gap into a burst.
            gaps.push_back({n, period});
            for (; n < period; ++n)
                for (std::uint32_t c = 0; c < channels; ++c)
                    pattern[c][n] = static_cast<float>(kFloor * (2.0 * Uniform(random) - 1.0));
            break;
        }
        for (std::int64_t j = 0; j < burst; ++j) {
            const double envelope = std::min({1.0, double(j) / fade, double(burst - j) / fade});
            // Bends the linear ramp into a half cosine that is flat at both ends, so the burst
            // starts and stops without a click; 0, 0.5 and 1 map to themselves.
            const double shape = 0.5 - 0.5 * std::cos(std::numbers::pi * envelope);
            const double t = double(j) / rate;
            const double w = 2.0 * std::numbers::pi * pitch * t + phase;
            const double voiced = std::sin(w) + 0.5 * std::sin(2.0 * w) + 0.3 * std::sin(3.0 * w);
            // The voiced part is common to the channels, at 0.8 of the level after the first,
            // while the breath noise is drawn anew for each.
            for (std::uint32_t c = 0; c < channels; ++c) {
                const double breath = 0.02 * (2.0 * Uniform(random) - 1.0);
                pattern[c][n + j] = static_cast<float>(shape * (level * voiced * (c == 0 ? 1.0 : 0.8) + breath));
            }
        }
        n += burst;
        const std::int64_t gapEnd = n + gap;
        gaps.push_back({n, gapEnd});
        for (; n < gapEnd; ++n)
            for (std::uint32_t c = 0; c < channels; ++c)
                pattern[c][n] = static_cast<float>(kFloor * (2.0 * Uniform(random) - 1.0));
    }
    return std::make_shared<SyntheticAudioSource>("speech-like", sampleRate, std::move(pattern), frames,
                                                  std::move(gaps));
}

} // namespace KerfixTest
