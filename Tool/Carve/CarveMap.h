// Where the carve moved every moment of the sequence, as the module said (its time map), with
// what the editor's outputs need to show it: the sequence's rates, lengths and timecode. A map
// read back from a file makes the host's transform from the file's slices.
#pragma once

#include <cstdint>
#include <vector>

#include <Kerfix/ICarveDetails.h>
#include <plinth.h>
#include <tessera.h>

namespace KerfixTool {

class CarveMap {
public:
    using Range = Kerfix::CarveRange;

    struct Settings {
        // The sequence's rates: the video frame (the grid of captions and of "900f" times)
        // and the audio sample.
        tessera::FrameRate frameRate;
        tessera::FrameRate sampleRate;
        bool hasVideo = true;
        tessera::TickTime originalDuration;
        tessera::TickTime carvedDuration;
        // The timecode the sequence's start reads: its frame number and whether it drops frames.
        std::int64_t timecodeStart = 0;
        bool dropFrame = false;
    };

    // The carve's own time map, as the processor's details hand it out.
    CarveMap(Settings settings, Kerfix::CarveTimeMap map);
    // From slices kept elsewhere (a map file): the host's transform of them.
    static CarveMap FromRanges(const Settings& settings, std::vector<Range> removed, std::vector<Range> inserted,
                               std::vector<Kerfix::CarveCut> videoCuts, std::vector<Kerfix::CarveCut> audioCuts);

    // The time after the carve of what played at `oldTime` before it; a time in a removed
    // slice maps to where the slice was.
    tessera::TickTime Map(const tessera::TickTime& oldTime) const { return map.transform->TransformTime(oldTime); }

    const Settings& GetSettings() const noexcept { return settings; }
    const std::vector<Range>& Removed() const noexcept { return map.removed; }
    const std::vector<Range>& Inserted() const noexcept { return map.inserted; }
    const std::vector<Kerfix::CarveCut>& VideoCuts() const noexcept { return map.videoCuts; }
    const std::vector<Kerfix::CarveCut>& AudioCuts() const noexcept { return map.audioCuts; }

private:
    Settings settings;
    Kerfix::CarveTimeMap map;
};

} // namespace KerfixTool
