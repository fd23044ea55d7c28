// Edits one track of a sequence at a list of cut points: at each cut the track is split, the
// piece before the cut is shortened (removal) or lengthened (insertion) by the cut's duration,
// the piece after it is ripple-moved to close or open the gap, and a transition is centred on
// the new cut when the cut point asks for one.
//
//   removal of d at t:   | A           |B        |    ->    | A'    |B        |
//                                 ^t                      (A loses [t - d, t), B and all
//                                                          after it move left by d)
//   insertion of d at t: | A     |B    |            ->    | A      ...|B     |
//                              ^t                         (B moves right by d, A grows by d
//                                                          into its handle)
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <spindle.h>

#include "CutOptimisation/CutPoint.h"

namespace Kerfix {

class TrackEditor {
public:
    TrackEditor(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence, const std::atomic<bool>& cancelled);

    // Applies `cuts` in order, carrying the change of length each has made to the ones after
    // it. Stops at the first cut beyond the track's end. 0, or kResultCancelled.
    std::uint32_t EditTrack(const CutList& cuts, const hubkit::classref::InterfaceRef<spindle::IClipTrack>& track,
                            std::uint32_t trackIndex, const tessera::FrameRate& rate, spindle::MediaType mediaType);

    // One cut on one track under the sequence's upgrade lock. 0, or kResultFailure when no
    // clip lies on one side of the cut (the split stays).
    std::uint32_t EditAtCut(const hubkit::classref::InterfaceRef<spindle::IClipTrack>& track, std::uint32_t trackIndex,
                            const tessera::TickTime& cutTime, const tessera::TickTime& delta,
                            const tessera::FrameRate& rate, const tessera::TickTime& transitionDuration,
                            spindle::MediaType mediaType, const CutPoint& cut);

private:
    void Execute(const hubkit::classref::InterfaceRef<spindle::IAction>& action);
    using MakeItemAction = std::function<void(hubkit::classref::InterfaceRef<spindle::IAction>&,
                                              const hubkit::classref::InterfaceRef<spindle::ITrackItemSelection>&,
                                              spindle::OwnerId&)>;
    // Runs the action `makeAction` makes for a selection of `item` alone, when it is editable.
    void EditSelected(const hubkit::classref::InterfaceRef<spindle::ITrackItem>& item, const MakeItemAction& makeAction);
    void Move(const hubkit::classref::InterfaceRef<spindle::ITrackItem>& item, tessera::TickTime amount);
    void TrimEnd(const hubkit::classref::InterfaceRef<spindle::ITrackItem>& item, tessera::TickTime amount);
    void PlaceTransition(const hubkit::classref::InterfaceRef<spindle::IClipTrack>& track, const tessera::TickTime& time,
                         const tessera::TickTime& duration, spindle::MediaType mediaType, const CutPoint& cut);
    hubkit::classref::InterfaceRef<spindle::ISequenceEditor> Editor() const;
    bool IsCancelled() const { return cancelled.load(std::memory_order_relaxed); }

    hubkit::classref::InterfaceRef<spindle::ISequence> sequence;
    const std::atomic<bool>& cancelled;
};

} // namespace Kerfix
