// How far the sound's edits may run ahead of or behind the picture's.
//
// The offset at a time t is the time the picture's edits have taken away before t minus the
// time the sound's edits have (an insertion takes away a negative time). An edit counts from
// its edit point on: a removal at t takes away the slice that ends at t, an insertion at t
// pushes t and what follows later. Times are taken at their nearest sample frame, where the
// track editor makes an audio edit, so that a sound edit made at a picture edit's time counts
// at the same moment as the picture's.
#pragma once

#include <optional>
#include <vector>

#include "CutOptimisation/CutPoint.h"

namespace Kerfix {

class SyncBound {
public:
    struct Step {
        tessera::TickTime time;
        tessera::TickTime offset;
    };

    // `pictureCuts` in time order; `bound` at least 0.
    SyncBound(const CutList& pictureCuts, const tessera::TickTime& bound, const tessera::FrameRate& sampleRate);

    // The time the picture's edits at or before `t` take away.
    tessera::TickTime PictureChange(const tessera::TickTime& t) const;
    // Whether the offset at `t` stays within the bound when the sound's edits at or before
    // `t` take away `soundChange`.
    bool Holds(const tessera::TickTime& t, const tessera::TickTime& soundChange) const;
    // The first time at or after `from` at which the offset leaves the bound while the sound
    // takes away `soundChange` from `from` on; none when it never does. Always `from` or a
    // picture edit point.
    std::optional<tessera::TickTime> FirstBreak(const tessera::TickTime& from, const tessera::TickTime& soundChange) const;
    // The first time at or after `from` at which the offset is within the bound for a sound
    // that takes away `soundChange`; none when there is no such time.
    std::optional<tessera::TickTime> FirstHeld(const tessera::TickTime& from, const tessera::TickTime& soundChange) const;
    // The offset from each edit point on, the picture's and those of `soundCuts` alike, in
    // time order; edits at one sample frame make one step.
    std::vector<Step> Offsets(const CutList& soundCuts) const;
    // The time of sample frame nearest to `t`.
    tessera::TickTime OnSampleGrid(const tessera::TickTime& t) const;

private:
    // The first picture edit point at or after `from` (from included) where the offset
    // `holds` as asked, or none.
    template <typename Test>
    std::optional<tessera::TickTime> FirstWhere(const tessera::TickTime& from, Test test) const;

    tessera::TickTime bound;
    tessera::FrameRate sampleRate;
    // Edit points on the sample grid, in order, and the picture's change up to each one.
    std::vector<tessera::TickTime> editPoints;
    std::vector<tessera::TickTime> changes;
};

} // namespace Kerfix
