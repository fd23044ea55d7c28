// How one audio stream is encoded: codec, the sample format the encoder takes, depth, bit rate
// and channel layout. By default in kind with the input's stream (PCM stays PCM in its sample
// format, FLAC stays FLAC, AAC, AC-3, E-AC-3 and Opus keep their bit rate and layout), or as a
// name the user gives chooses.
//
// The samples reach the encoder from the host's mix in 32-bit float. 16- and 24-bit integers
// and float go through it exactly, so a PCM or FLAC sample that no crossfade touches comes out
// as it went in; 32-bit integers too, whose bits below float's reach are mixed beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/MediaInfo.h"

struct AVCodec;

namespace media {

class AudioEncoding {
public:
    // In kind with `stream`; none when this FFmpeg has no encoder for its codec (or only an
    // experimental one).
    static std::optional<AudioEncoding> Like(const AudioStreamInfo& stream);
    // The codec `name` (one of Names()) at `stream`'s depth and layout, and its bit rate where
    // the codec is the stream's own; none for another name or a codec without an encoder here.
    static std::optional<AudioEncoding> Named(const std::string& name, const AudioStreamInfo& stream);
    // What a stream without a source of its own (a mix of a timeline's tracks) is written as in
    // the container that FFmpeg's muxer `muxer` writes: AAC, or 24-bit PCM in WAV and AIFF and
    // 24-bit FLAC in a FLAC file.
    static AudioEncoding ForMix(const std::string& muxer);
    // The names Named takes, as --audio-codec lists them.
    static const std::vector<std::string>& Names();

    // This encoding as the muxer `muxer` holds it: PCM in the byte order the container takes,
    // integer lossless sound as a lossless codec the container holds, at the same depth (PCM
    // in a FLAC file becomes FLAC, FLAC in WAV or AIFF PCM, FLAC in MP4 or MOV ALAC); none
    // when it cannot hold it.
    std::optional<AudioEncoding> For(const std::string& muxer) const;

    // FFmpeg's codec name ("pcm_s24le", "flac", "aac").
    const std::string& CodecName() const noexcept { return codec; }
    // For messages: "24-bit PCM", "AAC".
    std::string Name() const;
    // Name() with the bit rate: "AAC at 256 kb/s".
    std::string Describe() const;
    // The encoder to open; null when this FFmpeg has none (ForMix without an encoder).
    const AVCodec* Encoder() const;
    // FFmpeg's AVSampleFormat the encoder takes.
    int SampleFormat() const noexcept { return sampleFormat; }
    // Significant bits of an integer sample (24 for 24-bit PCM or FLAC held in 32); 0 unknown.
    std::int32_t BitsPerSample() const noexcept { return bitsPerSample; }
    // Bits per second; 0 leaves it to the encoder (AAC: 96 kb/s a channel).
    std::int64_t BitRate() const noexcept { return bitRate; }
    // The most channels the encoder takes (16 for AAC, 6 for AC-3; 64, as many as the
    // resampler mixes, for PCM).
    std::uint32_t MaxChannels() const;
    // FFmpeg's description of the layout ("5.1(side)", "stereo"); empty for the default of the
    // channel count.
    const std::string& ChannelLayout() const noexcept { return channelLayout; }

private:
    AudioEncoding() = default;
    // `codecName` at the depth, layout and bit rate of `stream`; none without an encoder.
    static std::optional<AudioEncoding> Make(const std::string& codecName, const AudioStreamInfo& stream,
                                             bool keepBitRate);

    std::string codec;
    std::string encoder;
    int sampleFormat = -1;
    std::int32_t bitsPerSample = 0;
    std::int64_t bitRate = 0;
    std::string channelLayout;
};

} // namespace media
