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
    // MLT's profile holds the rate as two 32-bit numbers: the rate's own fraction when it
    // fits, else the nearest that does when over `programme` it drifts by less than a frame.
    struct ProfileRate {
        std::int64_t numerator = 1;
        std::int64_t denominator = 1;
        // Says what was approximated; empty when the rate is exact.
        std::string note;
    };
    // Raises TimelineError when no such fraction is near enough.
    static ProfileRate RateFor(const tessera::FrameRate& rate, const tessera::TickTime& programme);

    // Raises TimelineError as RateFor does.
    static std::string Write(const Timeline& timeline);
};

} // namespace timeline
