// Where the carve moved every moment of the sequence, as the module said: its time transform,
// the slices it removed and inserted (in times of the sequence before the carve) that the
// transform was made from, and the cut points the video and the audio tracks were edited at.
// A map read back from a file makes the host's transform from the file's slices.
#pragma once

#include <cstdint>
#include <vector>

#include <Kerfix/ICarveDetails.h>
#include <plinth.h>
#include <tessera.h>

namespace KerfixTool {

class CarveMap {
public:
    struct Range {
        tessera::TickTime start;
        tessera::TickTime duration;
    };

    struct Settings {
        // The sequence's rates: the video frame (the grid of captions and of "900f" times)
        // and the audio sample.
        tessera::FrameRate frameRate;
        tessera::FrameRate sampleRate;
        bool hasVideo = true;
        // Without sound the carve's sound cuts edit nothing and are left out.
        bool hasSound = true;
        tessera::TickTime originalDuration;
        tessera::TickTime carvedDuration;
        // The timecode the sequence's start reads: its frame number and whether it drops frames.
        std::int64_t timecodeStart = 0;
        bool dropFrame = false;
    };

    // The carve's own: `transform` as Carve returned it, the rest from the processor's details.
    static CarveMap FromCarve(const Settings& settings, hubkit::classref::InterfaceRef<plinth::ITimeTransform> transform,
                              const Kerfix::ICarveDetails& details);
    // From slices kept elsewhere (a map file): the host's transform of them.
    static CarveMap FromRanges(const Settings& settings, std::vector<Range> removed, std::vector<Range> inserted,
                               std::vector<Kerfix::CarveCut> videoCuts, std::vector<Kerfix::CarveCut> audioCuts);

    // The time after the carve of what played at `oldTime` before it; a time in a removed
    // slice maps to where the slice was.
    tessera::TickTime Map(const tessera::TickTime& oldTime) const { return transform->TransformTime(oldTime); }

    const Settings& GetSettings() const noexcept { return settings; }
    const std::vector<Range>& Removed() const noexcept { return removed; }
    const std::vector<Range>& Inserted() const noexcept { return inserted; }
    const std::vector<Kerfix::CarveCut>& VideoCuts() const noexcept { return videoCuts; }
    const std::vector<Kerfix::CarveCut>& AudioCuts() const noexcept { return audioCuts; }

private:
    CarveMap(Settings settings, hubkit::classref::InterfaceRef<plinth::ITimeTransform> transform,
             std::vector<Range> removed, std::vector<Range> inserted, std::vector<Kerfix::CarveCut> videoCuts,
             std::vector<Kerfix::CarveCut> audioCuts);

    Settings settings;
    hubkit::classref::InterfaceRef<plinth::ITimeTransform> transform;
    std::vector<Range> removed;
    std::vector<Range> inserted;
    std::vector<Kerfix::CarveCut> videoCuts;
    std::vector<Kerfix::CarveCut> audioCuts;
};

} // namespace KerfixTool
