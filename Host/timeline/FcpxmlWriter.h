// Writes a Timeline as FCPXML 1.11 (.fcpxml) on the frame grid (Timeline::OnFrameGrid; every
// time is a whole number of frames, written as a fraction of seconds: 1001/30000s a frame at
// 29.97). Resources: the sequence's format, one asset per file (start 0, its whole length,
// so each clip's start + duration lies within it) and the dissolve effects. The first video
// track is the primary storyline; every other track is a storyline connected to its first
// element, video above it (lanes 1, 2, ...) and audio below (-1, -2, ...), so the audio moves
// with the picture. Clips are asset-clips playing only the picture or only the sound of their
// file; gaps are gap elements; dissolves are transitions centred on their cuts.
#pragma once

#include <string>

#include "Timeline.h"

namespace timeline {

class FcpxmlWriter {
public:
    // Raises TimelineError for a frame rate whose fraction needs more than 32 bits (FCPXML's
    // times are fractions with a 32-bit denominator).
    static void CheckRate(const tessera::FrameRate& rate);
    // Raises TimelineError as CheckRate does.
    static std::string Write(const Timeline& timeline);
};

} // namespace timeline
