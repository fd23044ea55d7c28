// Writes a Timeline as an OpenTimelineIO file (.otio, JSON): a Timeline whose Stack holds one
// Track per track, each a row of Clips (ExternalReference to the file by URL) and Gaps, with
// a Transition (SMPTE_Dissolve) between the clips of each cut that has one. Video tracks
// count in frames of the timeline's frame rate (29.97 as 30000/1001 in full), audio tracks in
// samples of its sample rate, so that audio cuts keep their sample positions. Link groups and
// the stream of a file a clip plays go into the clip's metadata under "kerfix".
#pragma once

#include <string>

#include "Timeline.h"

namespace timeline {

class OtioWriter {
public:
    static std::string Write(const Timeline& timeline);
};

} // namespace timeline
