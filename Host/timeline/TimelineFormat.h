// The interchange formats a timeline is written in, chosen by the file's extension:
//   .otio    OpenTimelineIO            (OtioWriter; audio on the sample grid)
//   .mlt     MLT XML                   (MltWriter; frame grid)
//   .xml     Final Cut Pro 7 XML       (XmemlWriter; frame grid)
//   .fcpxml  FCPXML 1.11               (FcpxmlWriter; frame grid)
// EDL is not offered: a carve makes hundreds or thousands of cuts, and an EDL holds at most
// 999 events.
#pragma once

#include <string>

#include "Timeline.h"

namespace timeline {

class TimelineFormat {
public:
    enum class Kind { Otio, Mlt, Xmeml, Fcpxml };

    // Raises TimelineError naming the extensions that work (and, for .edl, why not EDL).
    static Kind ForPath(const std::string& path);
    // Whether a timeline of `programme` at `frameRate` can be written in the format, before
    // anything is: raises TimelineError saying why not; returns a note on what is
    // approximated (empty when nothing is).
    static std::string CheckRate(Kind kind, const tessera::FrameRate& frameRate, const tessera::TickTime& programme);
    // Raises TimelineError for media whose pictures the format's programs would not play as
    // the carve counts them: a variable rate, which only the tool's own OpenTimelineIO reader
    // conforms to a constant grid as the carve does.
    static void CheckMedia(Kind kind, const Timeline::Media& media);
    // Raises TimelineError as CheckMedia does, for any of the timeline's media.
    static std::string Write(const Timeline& timeline, Kind kind);
    // ".otio, .mlt, .xml or .fcpxml", for messages and help.
    static const char* Extensions();
};

} // namespace timeline
