/*
 * Turns a start time and a duration into one direct read of the audio source, then clears the
 * buffer channels the source does not have.
 */
#include "SourceRenderFunction.h"

#include <algorithm>
#include <vector>

namespace KerfixTest {

Kerfix::AudioRenderFunction RenderFromSource(std::shared_ptr<media::IAudioSource> source,
                                             const tessera::FrameRate& sampleRate, std::shared_ptr<int> calls)
{
    return [source, sampleRate, calls](const tessera::TickTime& start, const tessera::TickTime& duration,
                                       sonika::AudioBuffer& buffer) {
        if (calls) ++*calls;
        // Only whole frames count: 10 ticks at 4 ticks per frame give 2 frames.
        buffer.SetNumSampleFrames(static_cast<std::uint32_t>(duration.GetTicks() / sampleRate.GetTicksPerFrame()));
        const std::uint32_t frames = buffer.GetNumSampleFrames();
        const std::uint32_t sourceChannels = source->GetInfo().channelCount;
        std::vector<float> spare;
        std::vector<float*> channels(sourceChannels);
        for (std::uint32_t c = 0; c < sourceChannels; ++c) {
            if (c < buffer.GetNumChannels()) {
                channels[c] = buffer.GetChannelData(c);
            } else {
                // Read gets a pointer for each source channel, so those beyond the buffer share
                // one scratch array and are dropped. With six source channels and a stereo buffer,
                // channels 2 to 5 overwrite each other there.
                if (spare.empty()) spare.resize(frames);
                channels[c] = spare.data();
            }
        }
        source->Read(start.ToFrame64(sampleRate), frames, channels.data());
        for (std::uint64_t c = sourceChannels; c < buffer.GetNumChannels(); ++c)
            std::fill_n(buffer.GetChannelData(c), frames, 0.0f);
    };
}

} // namespace KerfixTest
