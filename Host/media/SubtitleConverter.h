// Turns the events of a text subtitle stream into those of another text codec (SubRip or ASS
// into the timed text MP4 and MOV hold, timed text into ASS for MKV) through FFmpeg's decoder
// and encoder: the words and line breaks go across, styling only as far as the target codec
// has it. Internal to the media library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/FfmpegPointers.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecParameters;

namespace media {

class SubtitleConverter {
public:
    // Null when `from` is no text codec FFmpeg decodes or FFmpeg cannot encode `to`. Pictures
    // of `width` × `height` (0 when none) size the target's default text box where it has one.
    static std::unique_ptr<SubtitleConverter> Between(const AVCodecParameters& from, AVCodecID to, std::int32_t width,
                                                      std::int32_t height);

    // The converted stream's codec and header.
    void DescribeTo(AVCodecParameters& target) const;
    // One event's packet as the target codec has it; empty when the event shows no text.
    std::vector<std::uint8_t> Convert(const std::vector<std::uint8_t>& data);

private:
    SubtitleConverter(CodecContextPtr decoder, CodecContextPtr encoder);

    CodecContextPtr decoder;
    CodecContextPtr encoder;
    PacketPtr packet;
    std::vector<std::uint8_t> encoded;
};

} // namespace media
