// How the tool says a time back to someone who gave one: in timecode when they wrote
// timecode (HH:MM:SS:FF, or HH:MM:SS;FF for drop-frame, on the source's clock at the
// sequence's frame rate), else in seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tessera.h>

namespace KerfixTool {

class TimeWording {
public:
    // Seconds.
    TimeWording() = default;
    // As `given` is written (a time or a change in any form of --to); timecode on a clock whose
    // time 0 reads `startFrame`, dropping frames when `given` or the clock does.
    TimeWording(std::string_view given, const tessera::FrameRate& frameRate, std::int64_t startFrame = 0,
                bool clockDropsFrames = false);

    bool IsTimecode() const noexcept { return timecode; }
    // "30.000 s" or "00:00:30:00" (a negative time in seconds).
    std::string Say(const tessera::TickTime& t) const;

private:
    bool timecode = false;
    bool dropFrame = false;
    tessera::FrameRate frameRate;
    std::int64_t startFrame = 0;
};

} // namespace KerfixTool
