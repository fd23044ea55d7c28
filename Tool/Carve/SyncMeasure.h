// How far a carve moved the sound off its picture, from the two cut lists the module hands
// back: the picture's (the video edits) and the sound's (the audio edits).
//
// Both are read as the track editor makes them: a removal at time t of duration d takes away
// [t - d, t), an insertion at t pushes t and what follows later by d; an edit counts from its
// edit point on. At a moment of the input, the offset is the time the picture's edits before
// it have taken away minus the time the sound's have (insertions count negative): positive
// when the sound comes late. Edit points are taken at their nearest audio sample frame, where
// the audio edits are made.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Kerfix/ICarveDetails.h>

namespace KerfixTool {

class SyncMeasure {
public:
    // `start`: the span's start; `frameRate` and `frameCount`: the output's video frames;
    // `sampleRate`: one audio sample frame.
    SyncMeasure(const std::vector<Kerfix::CarveCut>& pictureCuts, const std::vector<Kerfix::CarveCut>& soundCuts,
                const tessera::TickTime& start, const tessera::FrameRate& frameRate, std::int64_t frameCount,
                const tessera::FrameRate& sampleRate);

    // Seconds over the output's frames: the earliest the sound comes (0 or below), the
    // latest (0 or above) and the mean offset.
    double WorstLead() const { return worstLead; }
    double WorstLag() const { return worstLag; }
    double MeanOffset() const { return meanOffset; }
    // Share of the output's frames whose sound is more than 40 ms early or 60 ms late, the
    // window viewers accept (EBU R37).
    double ShareOutsideAcceptedWindow() const { return shareOutside; }
    // The offset at the start of every output frame, in seconds.
    const std::vector<float>& FrameOffsets() const { return frameOffsets; }
    // The largest offset, early or late, anywhere on the timeline (not only at frame starts).
    tessera::TickTime WorstOffset() const { return worstOffset; }
    // Whether the offset stays within `bound` everywhere, and if not, the input time where it
    // first leaves it.
    bool Holds(const tessera::TickTime& bound) const { return !FirstBreak(bound); }
    std::optional<tessera::TickTime> FirstBreak(const tessera::TickTime& bound) const;

private:
    struct Step {
        tessera::TickTime time;
        tessera::TickTime offset;
    };
    // The offset from each edit point on, in time order.
    std::vector<Step> steps;
    tessera::TickTime worstOffset;
    std::vector<float> frameOffsets;
    double worstLead = 0.0;
    double worstLag = 0.0;
    double meanOffset = 0.0;
    double shareOutside = 0.0;
};

} // namespace KerfixTool
