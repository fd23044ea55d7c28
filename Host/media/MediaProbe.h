// Reads what a media file holds without decoding it: container, duration, the video stream
// that sources decode, every audio stream.
#pragma once

#include <cstdint>
#include <string>

#include "media/MediaInfo.h"

namespace media {

class MediaProbe {
public:
    // Throws MediaError: MissingFile, NotMedia (also a file cut short), NoStreams,
    // UnreadableStream (a stream without a decoder or without the parameters needed to decode
    // it, or one its index shows cut short).
    static MediaInfo Probe(const std::string& path);
    // How many probes this process has begun, for a check that a run reads what a file holds
    // once.
    static std::uint64_t ProbesMade();
    // Drops the chapters that start at `end` or later and ends the others by it: a chapter past
    // the end would lengthen a file (an MP4's chapter track counts in its length).
    static void EndChaptersBy(std::vector<Chapter>& chapters, const tessera::TickTime& end);
};

} // namespace media
