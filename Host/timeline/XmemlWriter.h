// Writes a Timeline as Final Cut Pro 7 XML (.xml, xmeml version 4), as Premiere and Resolve
// import it, on the frame grid (Timeline::OnFrameGrid: xmeml counts in frames, so audio cuts
// are rounded to frames). One sequence; a video and an audio section of tracks holding
// clipitems and transitionitems (Cross Dissolve on video, Cross Fade (+3dB) on audio,
// centred on their cuts). Each clipitem gives its place (start, end) and the media it plays
// (in, out); next to a transition a place is -1 and in or out reach over the transition, as
// editors write them. Every file is described once and referenced after; linked clips list
// each other. A clipitem counts in the sequence's frames; its file keeps its own rate and
// timecode where xmeml can say them.
#pragma once

#include <string>

#include "Timeline.h"

namespace timeline {

class XmemlWriter {
public:
    // Whether xmeml can say the rate: whole or NTSC.
    static bool CanHold(const tessera::FrameRate& rate);
    // Raises TimelineError for a frame rate that is neither whole nor NTSC (xmeml cannot say it).
    static void CheckRate(const tessera::FrameRate& rate);
    // Raises TimelineError as CheckRate does.
    static std::string Write(const Timeline& timeline);
};

} // namespace timeline
