// Two small media files for the timeline tests, made once per run by FFmpeg's generators in a
// folder removed at exit: picture and sound at 29.97 (64 × 36, 1 s, 48 kHz stereo), and
// picture alone.
#pragma once

#include <string>

namespace TimelineTest {

class TimelineTestMedia {
public:
    static const std::string& Folder();
    static std::string AudioVideo();
    static std::string PictureOnly();
};

} // namespace TimelineTest
