// Makes the host sequence that plays a Timeline: one track per timeline track (in order among
// those of its kind), each clip reading its file through FFmpeg (one source per file and
// track), dissolves as the host's cross-dissolve on video and AudioCrossfade on audio, and
// each video clip linked with the audio clips of its file that start and end with it.
#pragma once

#include "Timeline.h"
#include "spindle/Sequence.h"

namespace timeline {

class SequenceBuilder {
public:
    // The host's video transitions must be registered (luxel::RegisterClasses). Raises
    // media::MediaError when a file cannot be opened, TimelineError when the host cannot
    // make a dissolve.
    static hubkit::classref::InterfaceRef<spindle::Sequence> Build(const Timeline& timeline);
};

} // namespace timeline
