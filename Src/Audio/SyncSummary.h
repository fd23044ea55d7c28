// How far a carve moved the sound off its picture, from the picture's cut points (the video
// edits) and the sound's (the audio edits), read by SyncBound's rule: the summary the carve's
// details hand out (Kerfix::CarveSync).
//
// Both lists are read as the track editor makes them: a removal at time t of duration d takes
// away [t - d, t), an insertion at t pushes t and what follows later by d. Each frame of the
// carved picture shows one input time; its offset is how much later the sound of that time is
// first heard than the picture shows it.
#pragma once

#include <optional>
#include <vector>

#include <Kerfix/ICarveDetails.h>

#include "Audio/SyncBound.h"
#include "CutOptimisation/CutPoint.h"

namespace Kerfix {

class SyncSummary {
public:
    // `start`: the span's start; `frameRate` and `frameCount`: the carved picture's frames (0
    // when the tracks were not edited); `sampleRate`: one audio sample frame; `bound`: the
    // bound the sound was held to, if any.
    SyncSummary(const CutList& pictureCuts, const CutList& soundCuts, const tessera::TickTime& start,
                const tessera::FrameRate& frameRate, std::int64_t frameCount, const tessera::FrameRate& sampleRate,
                const std::optional<tessera::TickTime>& bound);

    const CarveSync& Summary() const noexcept { return summary; }
    // The input time where the offset first leaves `limit`; none when it never does.
    std::optional<tessera::TickTime> FirstBreak(const tessera::TickTime& limit) const;

private:
    void MeasureFrames(const CutList& pictureCuts, const CutList& soundCuts, const tessera::TickTime& start,
                       const tessera::FrameRate& frameRate, std::int64_t frameCount,
                       const tessera::FrameRate& sampleRate);

    std::vector<SyncBound::Step> steps;
    CarveSync summary;
};

} // namespace Kerfix
