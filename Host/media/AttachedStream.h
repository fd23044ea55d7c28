// One attached stream of a media file as it is stored: it holds no time, so it is carried
// whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaInfo.h"

struct AVCodecParameters;

namespace media {

struct AttachedStream {
    AttachedStreamInfo info;
    // The codec and, for an attachment, the attached file's bytes as its header.
    std::shared_ptr<const AVCodecParameters> parameters;
    // The stream's tags ("filename", "mimetype", ...).
    std::map<std::string, std::string> tags;
    // A cover picture's one packet: the picture's file (JPEG, PNG, ...) as stored.
    std::vector<std::uint8_t> picture;
};

} // namespace media
