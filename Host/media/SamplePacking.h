// The kernel between the host's planar 32-bit float samples and the sample formats encoders take.
#pragma once

#include <cstdint>

namespace media {

// `count` sample frames of `channelCount` planar float channels into `planes` in FFmpeg's
// AVSampleFormat `sampleFormat` (one plane a channel when planar, else one interleaved plane).
// Integers are the float scaled by 2^(bits − 1), rounded to nearest and clipped, so that a
// sample decoded from 16 or 24 bits comes back as it was (NaN becomes 0); doubles are exact.
// `lowBits`, when given (one array per channel), is added to each sample in double before an
// integer is made of it: what float cannot hold of a 32-bit integer (FfmpegAudioSource).
void PackFloatSamples(const float* const* channels, std::int32_t channelCount, std::int32_t count, int sampleFormat,
                      std::uint8_t* const* planes, const float* const* lowBits = nullptr);

} // namespace media
