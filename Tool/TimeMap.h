// Where the carve moved every moment of the sequence: the slices it removed and inserted, in
// times of the sequence before the carve, and the cut points the video and the audio tracks
// were edited at.
//
// The ranges are the slices the tracks actually lost or gained. A removal at cut point t of
// duration d takes away [t - d, t), the slice that ends at the cut (the module's own time
// transform counts it from t on, which is one slice late near each cut); an insertion at t
// repeats d of picture and pushes t and everything after it later by d. The cuts that define
// them are those of the video tracks, or, without video, the aligned audio cuts, each placed
// on its track's grid as the track editor places it.
#pragma once

#include <cstdint>
#include <vector>

#include <Kerfix/ICarveDetails.h>
#include <plinth.h>
#include <tessera.h>

namespace KerfixTool {

class TimeMap {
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
        tessera::TickTime originalDuration;
        tessera::TickTime carvedDuration;
    };

    TimeMap(Settings settings, std::vector<Range> removed, std::vector<Range> inserted,
            std::vector<Kerfix::CarveCut> videoCuts, std::vector<Kerfix::CarveCut> audioCuts);

    // From a carve's cut lists.
    static TimeMap FromCarve(const Settings& settings, std::vector<Kerfix::CarveCut> videoCuts,
                             std::vector<Kerfix::CarveCut> audioCuts);

    // The time after the carve of what played at `oldTime` before it; a time in a removed
    // slice maps to where the slice was.
    tessera::TickTime Map(const tessera::TickTime& oldTime) const { return transform->TransformTime(oldTime); }

    const Settings& GetSettings() const noexcept { return settings; }
    const std::vector<Range>& Removed() const noexcept { return removed; }
    const std::vector<Range>& Inserted() const noexcept { return inserted; }
    const std::vector<Kerfix::CarveCut>& VideoCuts() const noexcept { return videoCuts; }
    const std::vector<Kerfix::CarveCut>& AudioCuts() const noexcept { return audioCuts; }

    // Kinds 2 and 4 insert, the others remove.
    static bool IsInsertion(const Kerfix::CarveCut& cut) { return cut.kind == 2 || cut.kind == 4; }

private:
    Settings settings;
    std::vector<Range> removed;
    std::vector<Range> inserted;
    std::vector<Kerfix::CarveCut> videoCuts;
    std::vector<Kerfix::CarveCut> audioCuts;
    hubkit::classref::InterfaceRef<plinth::ITimeTransform> transform;
};

} // namespace KerfixTool
