// Reads a subtitle stream of a media file whole (subtitles are small), without decoding it.
#pragma once

#include <string>

#include "media/SubtitleTrack.h"

namespace media {

class SubtitleReader {
public:
    // Throws MediaError: MissingFile, NotMedia, NoStreams.
    static SubtitleTrack Read(const std::string& path, const SubtitleStreamInfo& stream);
};

} // namespace media
