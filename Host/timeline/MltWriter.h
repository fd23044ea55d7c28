// Writes a Timeline as MLT XML (.mlt) laid out as Shotcut and Kdenlive lay out theirs, on the
// frame grid (Timeline::OnFrameGrid: MLT counts every time in frames, so audio cuts are
// rounded to frames): a profile with the exact frame rate, one producer per file and track
// (video tracks read only the picture, audio tracks only their stream), defined before use,
// a black background, one playlist per track with blanks for the gaps, and a tractor that
// stacks them, composites the video tracks (composite, which renders without a display) and
// sums the audio (mix). Each dissolve
// is a small tractor in the playlist holding the outgoing clip's tail and the incoming clip's
// head, crossed by a luma transition on a video track and a mix transition on an audio one.
#pragma once

#include <string>

#include "Timeline.h"

namespace timeline {

class MltWriter {
public:
    static std::string Write(const Timeline& timeline);
};

} // namespace timeline
