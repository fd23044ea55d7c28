// Fills a timeline's list of media files from the files themselves.
#pragma once

#include <string>

#include "Timeline.h"
#include "media/MediaInfo.h"

namespace timeline {

class MediaCatalog {
public:
    // Probes the file. Raises media::MediaError when it cannot be read.
    static Timeline::Media Describe(const std::string& path);
    // The file as `info`, its probe, describes it.
    static Timeline::Media Describe(const media::MediaInfo& info);
    // Describes every file the clips of `timeline` reference that it does not list yet.
    static void Complete(Timeline& timeline);
};

} // namespace timeline
