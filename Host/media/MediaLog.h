// How much FFmpeg writes to standard error. Process-wide; a tool drawing a progress bar wants
// errors only.
#pragma once

namespace media {

class MediaLog {
public:
    enum class Level { Quiet, Errors, Warnings, Information };
    static void SetLevel(Level level);
};

} // namespace media
