// Reads a host sequence into a Timeline: its tracks, their clips with the files behind them,
// and the transitions at their cuts.
#pragma once

#include <spindle.h>

#include "Timeline.h"

namespace timeline {

class SequenceCapture {
public:
    // Times become times from the sequence's start. Transitions are fitted between their
    // clips and the clips linked (Timeline::FitTransitions, LinkClips). Raises TimelineError
    // for a clip whose source is no file, media::MediaError for a file that cannot be read.
    // The files in `known` are taken as described there; the others are probed.
    static Timeline Capture(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence,
                            std::map<std::string, Timeline::Media> known = {});
};

} // namespace timeline
