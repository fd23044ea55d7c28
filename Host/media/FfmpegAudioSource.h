// An audio stream of a media file, decoded and resampled to a given rate and channel count
// (FFmpeg's resampler, which also mixes channels down or up), as planar float samples.
//
// Sample frame 0 is at the file's time origin (the first video frame when the file has
// video), so the video and audio sources of one file stay in sync. Samples are buffered from
// a little before the last read on; reads in increasing order, and small steps back, decode
// on, anything else seeks to just before the position (decoding a short stretch first so
// codecs that overlap frames settle, from a codec opened afresh so that nothing decoded
// before carries over) and places the samples by their presentation time, with the resampler
// restarted in step with an uninterrupted run: a seek gives the samples reading straight
// through gives. Not thread-safe; decoding ahead uses a thread of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "media/FfmpegPointers.h"
#include "media/FrameReadAhead.h"
#include "media/IAudioSource.h"
#include "media/InputFile.h"
#include "media/MediaInfo.h"
#include "media/StreamDecoder.h"

namespace media {

class FfmpegAudioSource : public IAudioSource {
public:
    enum class Decode {
        // Within Read, as far as the read needs.
        OnRead,
        // Also on a background thread, seconds ahead of the last read, for a reader moving
        // forward to find its samples decoded. The samples are the same either way.
        Ahead,
    };

    // `streamIndex` is an audio stream of the file (from MediaProbe), or -1 for FFmpeg's best
    // one. Throws MediaError (MissingFile, NotMedia, NoStreams when there is no audio stream,
    // UnreadableStream).
    FfmpegAudioSource(const std::string& path, std::int32_t streamIndex, const tessera::FrameRate& sampleRate,
                      std::uint32_t channelCount, Decode decode = Decode::OnRead);
    FfmpegAudioSource(const FfmpegAudioSource&) = delete;
    FfmpegAudioSource& operator=(const FfmpegAudioSource&) = delete;

    const AudioSourceInfo& GetInfo() const override { return info; }
    // The samples, or while ReadLowBits(true) holds, what float leaves of 32-bit integer
    // samples: the integer less its float sample, × 2^-31 as the float is (exact, at most 2^-25).
    // Added to the float in double, any mix of both that only weighs and sums them gives the
    // integer mix; an untouched sample, the integer itself. Zero for other sound, and where the
    // stream is resampled or its channels mixed.
    void Read(std::int64_t first, std::uint32_t count, float* const* channels) override;
    void ReadLowBits(bool lowBits) noexcept { readsLowBits = lowBits; }
    std::string GetPath() const override { return file.GetPath(); }

    const AudioStreamInfo& GetStreamInfo() const noexcept { return streamInfo; }

private:
    // Input and output samples that span the same time exactly (147 and 160 from 44.1 to 48 kHz).
    struct Step {
        std::int64_t input;
        std::int64_t output;
    };

    void Seek(std::int64_t position);
    bool NextFrame();
    Step AlignmentStep(std::int32_t inputRate) const;
    // Places the buffer by the presentation time of the first frame decoded after a seek.
    void Place(const AVFrame* input);
    // Decodes until the buffer reaches `end` or the stream ends.
    void DecodeUntil(std::int64_t end);
    void Resample(const AVFrame* input);
    // Appends the low bits of the `count` input samples of `input` from `offset` that the
    // resampler turned into the buffer's samples from `from`; zeros where they are not kept.
    void KeepLowBits(const AVFrame* input, int offset, int count, std::size_t from);
    void ConfigureResampler(const AVFrame* input);
    void DropBefore(std::int64_t position);
    std::int64_t BufferEnd() const { return bufferStart + std::int64_t(buffer.front().size()); }

    InputFile file;
    AudioStreamInfo streamInfo;
    AudioSourceInfo info;
    StreamDecoder decoder;
    // Read once: while frames are decoded ahead, the stream is the demuxer's.
    AVRational timeBase;
    std::int64_t frameSize = 0;
    std::optional<FrameReadAhead> readAhead;
    std::int32_t sampleRateHertz = 0;
    SwrPtr resampler;
    // What the resampler was set up for: input format, rate and channel layout.
    int resamplerFormat = -1;
    int resamplerRate = 0;
    int resamplerChannels = 0;
    std::uint64_t resamplerChannelMask = 0;
    FramePtr frame;
    std::vector<const std::uint8_t*> inputPointers;
    std::vector<std::uint8_t*> outputPointers;
    // Decoded samples for positions [bufferStart, BufferEnd()), one vector per channel.
    std::vector<std::vector<float>> buffer;
    // Beside it, sample for sample: the low bits of 32-bit integers.
    std::vector<std::vector<float>> lowBits;
    bool readsLowBits = false;
    std::int64_t bufferStart = 0;
    // False after a seek until the first decoded frame places the buffer.
    bool placed = false;
    // Input samples still to drop before the resampler, to start it aligned.
    std::int64_t skipInput = 0;
    bool ended = false;
};

} // namespace media
