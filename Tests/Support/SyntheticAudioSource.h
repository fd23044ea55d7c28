// Audio sources made in memory for tests and benchmarks: tones, noise (fixed seed), silence
// and speech-like bursts separated by known quiet gaps.
//
// A source holds one pattern per channel and repeats it over its length, so that long
// sources (an hour of "speech") cost only the pattern's memory. Every sample depends only on
// its frame, so reading in any pieces gives the same samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/IAudioSource.h"

namespace KerfixTest {

// Sample frames [first, end) of a quiet stretch.
struct QuietGap {
    std::int64_t first = 0;
    std::int64_t end = 0;
};

class SyntheticAudioSource : public media::IAudioSource {
public:
    // `pattern`: one array per channel, all of one length, repeated over `frameCount` frames.
    // `gaps`: the quiet stretches of one pattern, in order.
    SyntheticAudioSource(std::string name, const tessera::FrameRate& sampleRate,
                         std::vector<std::vector<float>> pattern, std::int64_t frameCount,
                         std::vector<QuietGap> gaps = {});

    const media::AudioSourceInfo& GetInfo() const override;
    // Frames outside [0, frameCount) are silence.
    void Read(std::int64_t first, std::uint32_t count, float* const* channels) override;
    std::string GetPath() const override;

    // The sample of `channel` at `frame`; 0 outside the source.
    float Sample(std::uint32_t channel, std::int64_t frame) const;
    // True when `frame` lies in a quiet gap.
    bool IsQuiet(std::int64_t frame) const;
    // The quiet gap holding `frame` in source frames, or an empty gap when there is none.
    QuietGap GapAt(std::int64_t frame) const;

private:
    std::string name;
    media::AudioSourceInfo info;
    std::vector<std::vector<float>> pattern;
    std::vector<QuietGap> gaps;
};

std::shared_ptr<SyntheticAudioSource> MakeTone(const tessera::FrameRate& sampleRate, std::uint32_t channels,
                                               std::int64_t frames, double frequency, float amplitude);
// Uniform white noise in [-amplitude, amplitude), the same for a given seed.
std::shared_ptr<SyntheticAudioSource> MakeNoise(const tessera::FrameRate& sampleRate, std::uint32_t channels,
                                                std::int64_t frames, std::uint64_t seed, float amplitude);
std::shared_ptr<SyntheticAudioSource> MakeSilence(const tessera::FrameRate& sampleRate, std::uint32_t channels,
                                                  std::int64_t frames);
// Voiced bursts of 0.15 to 0.45 s (harmonics of a pitch between 90 and 250 Hz under a smooth
// envelope, peaks near 0.5) separated by quiet gaps of 0.06 to 0.2 s (noise below 0.001), laid
// out from `seed` over a pattern of `patternFrames` that starts with a burst and repeats.
std::shared_ptr<SyntheticAudioSource> MakeSpeechLike(const tessera::FrameRate& sampleRate, std::uint32_t channels,
                                                     std::int64_t frames, std::uint64_t seed,
                                                     std::int64_t patternFrames);

} // namespace KerfixTest
