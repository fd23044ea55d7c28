// sonika: audio buffers.
#pragma once

#include <cstdint>
#include <vector>

namespace sonika {

// A multichannel buffer of 32-bit float samples, one array per channel. It keeps its
// storage: Init grows or shrinks the capacity, SetNumSampleFrames only changes how many
// frames it holds. Not thread-safe.
class AudioBuffer {
public:
    AudioBuffer() = default;
    virtual ~AudioBuffer() = default;
    AudioBuffer(const AudioBuffer&) = default;
    AudioBuffer& operator=(const AudioBuffer&) = default;

    // `channelCount` channels of `sampleFrames` zeros; capacity and frames held both become
    // `sampleFrames`. Marks every channel as not silent.
    void Init(std::uint64_t channelCount, std::uint32_t sampleFrames);

    std::uint64_t GetNumChannels() const noexcept { return channelCount; }
    std::uint32_t GetNumSampleFrames() const noexcept { return numSampleFrames; }
    std::uint32_t GetCapacity() const noexcept { return capacity; }
    // The samples of `channel`: GetNumSampleFrames() of them are valid, GetCapacity() exist.
    float* GetChannelData(std::uint64_t channel) noexcept { return samples.data() + channel * capacity; }
    const float* GetChannelData(std::uint64_t channel) const noexcept { return samples.data() + channel * capacity; }

    // How many frames the buffer holds; clamped to the capacity.
    virtual void SetNumSampleFrames(std::uint32_t sampleFrames);
    // True when the channel carries nothing to listen to (a muted or absent source).
    virtual bool IsChannelSilent(std::uint64_t channel) const;
    void SetChannelSilent(std::uint64_t channel, bool silent);

private:
    std::uint64_t channelCount = 0;
    std::uint32_t numSampleFrames = 0;
    std::uint32_t capacity = 0;
    std::vector<float> samples;
    std::vector<bool> silent;
};

} // namespace sonika
