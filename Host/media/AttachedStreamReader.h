// Reads the attached streams of a media file (attachments and cover pictures) as they are.
#pragma once

#include <string>
#include <vector>

#include "media/AttachedStream.h"

namespace media {

class AttachedStreamReader {
public:
    // The streams in the order given; none opens no file. Throws MediaError: MissingFile,
    // NotMedia, NoStreams.
    static std::vector<AttachedStream> Read(const std::string& path, const std::vector<AttachedStreamInfo>& streams);
};

} // namespace media
