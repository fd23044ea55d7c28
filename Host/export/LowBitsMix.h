// What float leaves of 32-bit integer sound, mixed as the sound is: a second mix of the same
// tracks, rendered while their media files' sources read the low bits of each integer sample
// (media::FfmpegAudioSource::ReadLowBits). The host's mix only weighs and sums, so the float
// mix plus this one, added in double, is the mix of the integers: a sample no crossfade
// touches is the source's integer, bit for bit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <sonika.h>
#include <spindle.h>

#include "AudioMixRenderer.h"
#include "media/FfmpegAudioSource.h"

namespace exporting {

class LowBitsMix {
public:
    // `tracks` as AudioMixRenderer takes them.
    explicit LowBitsMix(const hubkit::classref::InterfaceRef<spindle::ITrackGroup>& tracks);

    // The low bits of `count` sample frames from `first`, as AudioMixRenderer::Render mixes the
    // samples, one array per channel, valid until the next call. Not while another mix of the
    // same sources renders.
    const float* const* Render(std::int64_t first, std::uint32_t count);

private:
    AudioMixRenderer mix;
    std::vector<std::shared_ptr<media::FfmpegAudioSource>> sources;
    sonika::AudioBuffer buffer;
    std::vector<const float*> channels;
};

} // namespace exporting
