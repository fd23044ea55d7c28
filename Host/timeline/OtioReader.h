// Reads an OpenTimelineIO file (.otio, JSON) into a Timeline that the host can carve: a
// Timeline whose Stack holds Video and Audio Tracks of Clips, Gaps and dissolves
// (SMPTE_Dissolve Transitions between two clips), the clips referencing local media files by
// URL or path (relative paths are taken from the file's folder), with or without a source
// range. Markers and metadata are read past; the timeline starts at 0 whatever its global
// start time. The frame rate is that of the first video clip, the size that of its file,
// the sample rate and channels those of the first audio clip's file. With video, every track
// counted in picture frames is put on that rate's frame grid (clip edges and in-points at the
// nearest frame), so that clips at other rates leave no edge between frames; a track with a
// time counted in samples keeps it exact.
//
// Anything else (nested stacks, effects such as speed changes, media that are missing, not
// files or without the stream a track needs, disabled items, trimmed tracks, other kinds of
// transition) cannot be carved as it stands: the error names the first such thing in the file.
#pragma once

#include <string>

#include "Timeline.h"

namespace timeline {

class OtioReader {
public:
    // Raises TimelineError ("<file>: track 2 'V2', item 3 (Clip 'b'): <what>; <what to do>").
    static Timeline Read(const std::string& path);
};

} // namespace timeline
