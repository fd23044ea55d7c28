// One subtitle stream of a media file as its packets, each shown from its start to its end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <tessera.h>

#include "media/MediaInfo.h"

struct AVCodecParameters;

namespace media {

struct SubtitleEvent {
    // After the file's time origin (the first video frame when it has video), as sources count.
    tessera::TickTime start;
    tessera::TickTime end;
    // The packet as stored: text, styled text or a bitmap, as the codec has it.
    std::vector<std::uint8_t> data;
};

struct SubtitleTrack {
    SubtitleStreamInfo info;
    // The codec and its header (an ASS style sheet, say), as the file has them.
    std::shared_ptr<const AVCodecParameters> parameters;
    // In presentation order.
    std::vector<SubtitleEvent> events;
};

} // namespace media
