// A sequence made from a media file, as an editor would lay it out: one video track with the
// file's picture and one audio track per audio stream, each a single clip from the first
// frame, the clips linked; sound that lasts beyond the picture ends with it. The sequence
// takes the file's frame size, frame rate and the first audio stream's sample rate and
// channel count.
#pragma once

#include <string>

#include "media/MediaInfo.h"
#include "spindle/Sequence.h"

namespace exporting {

struct MediaSequence {
    // Probes and opens the file. Raises media::MediaError when it cannot be read.
    static MediaSequence Open(const std::string& path);

    hubkit::classref::InterfaceRef<spindle::Sequence> sequence;
    media::MediaInfo info;
};

} // namespace exporting
