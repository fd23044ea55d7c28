// A source of audio at a fixed sample rate: an audio stream of a media file resampled to the
// sequence's rate, or a synthetic one for tests.
#pragma once

#include <cstdint>
#include <string>

#include <tessera.h>

namespace media {

struct AudioSourceInfo {
    // One sample frame.
    tessera::FrameRate sampleRate = tessera::FrameRate::FromFramesPerSecond(48000);
    std::uint32_t channelCount = 2;
    std::int64_t sampleFrameCount = 0;
};

class IAudioSource {
public:
    virtual ~IAudioSource() = default;
    virtual const AudioSourceInfo& GetInfo() const = 0;
    // Writes `count` sample frames starting at sample frame `first` into `channels`
    // (GetInfo().channelCount arrays of `count` floats); frames outside the source are
    // silence. Calls on one source must not overlap; increasing positions are the fast path.
    virtual void Read(std::int64_t first, std::uint32_t count, float* const* channels) = 0;
    virtual std::string GetPath() const = 0;
};

} // namespace media
