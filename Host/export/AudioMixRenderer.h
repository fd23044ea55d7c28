// Renders the mix of an audio track group (a sequence's, or one track of it seen alone),
// stretch after stretch, through the host's audio generator: its fades and crossfades included.
#pragma once

#include <cstdint>

#include <chorale.h>
#include <sonika.h>
#include <spindle.h>

namespace exporting {

class AudioMixRenderer {
public:
    // `tracks` offers spindle::IAudioRenderable. Raises std::runtime_error when the host
    // cannot make a generator.
    explicit AudioMixRenderer(const hubkit::classref::InterfaceRef<spindle::ITrackGroup>& tracks);
    ~AudioMixRenderer();
    AudioMixRenderer(const AudioMixRenderer&) = delete;
    AudioMixRenderer& operator=(const AudioMixRenderer&) = delete;

    std::uint32_t GetChannelCount() const noexcept { return channelCount; }
    const tessera::FrameRate& GetSampleRate() const noexcept { return sampleRate; }
    // The `count` sample frames from sample frame `first` of the sequence (sequence time
    // first × sample rate), in `buffer`.
    void Render(std::int64_t first, std::uint32_t count, sonika::AudioBuffer& buffer);

private:
    hubkit::classref::InterfaceRef<chorale::IAudioGenerator> generator;
    tessera::FrameRate sampleRate;
    std::uint32_t channelCount = 0;
};

} // namespace exporting
