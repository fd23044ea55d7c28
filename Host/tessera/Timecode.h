// The timecode that labels a media file's or a timeline's first frame, and the rule that turns
// frame numbers into timecode and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tessera.h>

namespace tessera {

struct Timecode {
    // As the file writes it: "01:00:00:00", with ';' before the frames for drop-frame.
    std::string text;
    // The frame it numbers, counted on the picture's frame grid from 00:00:00:00.
    std::int64_t frame = 0;
    bool dropFrame = false;

    // The timecode of frame `frame` at `rate`.
    static Timecode AtFrame(std::int64_t frame, const FrameRate& rate, bool dropFrame);

    // Frames per second that timecode counts at this rate (30 for 29.97).
    static std::int64_t FramesPerSecondOf(const FrameRate& rate);
    // Drop-frame numbering exists only for rates counted in multiples of 30 (29.97, 59.94).
    static bool CanDropFramesAt(std::int64_t framesPerSecond) { return framesPerSecond % 30 == 0; }

    // HH:MM:SS:FF of frame `frame`, or HH:MM:SS;FF drop-frame, which skips two (at 59.94 four)
    // numbers at each minute but every tenth; drop-frame is ignored at rates that cannot drop.
    // The hours wrap at 24, and a negative frame counts back from a day.
    static std::string Label(std::int64_t frame, std::int64_t framesPerSecond, bool dropFrame);

    // The frame that a timecode's fields number; none when it leaves 64 bits. The fields are
    // not checked against their ranges.
    static std::optional<std::int64_t> FrameNumber(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                                   std::int64_t frames, std::int64_t framesPerSecond, bool dropFrame);
};

} // namespace tessera
