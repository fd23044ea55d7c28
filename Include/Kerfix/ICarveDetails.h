// What the last Carve found and decided, for hosts and tools that show it: query a processor
// for "Kerfix::ICarveDetails". Read it only while no Carve runs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Kerfix/CutKind.h"

#include <hubkit.h>
#include <plinth.h>
#include <tessera.h>

namespace Kerfix {

struct CarveCut {
    // A CutKind.
    std::uint32_t kind = 0;
    // The cut, in sequence time before the carve: a removal takes the slice that ends here, an
    // insertion opens the track here.
    tessera::TickTime time;
    tessera::TickTime duration;
    tessera::TickTime transitionDuration;
    // Video cuts: the action value chosen from. Audio cuts: 0.
    float action = 0.0f;
    // Audio cuts: how alike the audio on both sides of the cut is (a correlation, or 1).
    float score = 0.0f;

    bool Inserts() const { return IsInsertion(kind); }
    bool HasTransition() const { return Kerfix::HasTransition(kind); }
};

// A stretch the carve removed from the sequence or inserted into it, in sequence time before the
// carve: what the edits of the picture (or, without one, of the sound) did.
struct CarveRange {
    tessera::TickTime start;
    tessera::TickTime duration;
    bool inserted = false;
};

// Where the carve moved every moment of the sequence, all from one carve: its time transform,
// the stretches it was made from, and the cuts the tracks were edited at. After a failed carve
// there is no transform and there are no stretches.
struct CarveTimeMap {
    // The time after the carve of what played at a time before it (the transform Carve hands
    // back); a time in a removed stretch maps to where the stretch was.
    hubkit::classref::InterfaceRef<plinth::ITimeTransform> transform;
    // In time order.
    std::vector<CarveRange> removed;
    std::vector<CarveRange> inserted;
    // The one-frame cuts the video tracks were edited at, and the aligned cuts the audio tracks
    // were: empty when no audio track holds a clip, as there is no sound they edit.
    std::vector<CarveCut> videoCuts;
    std::vector<CarveCut> audioCuts;
};

// How the last Carve ended.
enum class CarveOutcome : std::uint32_t {
    Carved,
    Cancelled,
    // The span is too short for any one-frame cut, even with every frame measured.
    TooShort,
    // No frame of the picture could be measured, so no cut can be placed.
    Unmeasured,
    // More cuts were needed than fit: CarveVerdict::cutsFitting of CarveVerdict::cutsNeeded.
    TooManyCuts,
    // Cuts were needed and none fits between the frames that cannot be cut: kept still runs,
    // protected ranges, frames that could not be measured.
    NoRoom,
    // Sound alone: its quiet places hold fewer cuts than needed.
    TooFewQuietPlaces,
    // The sound's edits could not keep within the sync bound ("Vel.Fitspan.MaxSyncOffset").
    SyncNotKept,
    // A stage failed for another reason; CarveVerdict::result holds its code.
    Failed,
};

// How far a carve of the span can go, in analysis frames: the most one-frame removals and the
// most insertions the cut stage places whole with the request's protected ranges and stills.
struct CarveReach {
    std::int64_t mostRemovals = 0;
    std::int64_t mostInsertions = 0;
};

struct CarveVerdict {
    CarveOutcome outcome = CarveOutcome::Carved;
    // What Carve returned.
    std::uint32_t result = 0;
    // The change asked for, in analysis frames: negative removes.
    std::int64_t change = 0;
    // The most cuts of the change's kind that fit whole.
    std::int64_t cutsFitting = 0;
    // The carve went by the picture, not by the sound alone (the analysis frames are the
    // picture's).
    bool byPicture = false;
    // The request kept ranges from cuts: what fits was counted outside them.
    bool protectedRanges = false;
    // Unmeasured: the picture's size, and whether it is below the smallest the analysis
    // measures (smallestMeasured on each side).
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    bool pictureTooSmall = false;
    std::int32_t smallestMeasured = 0;
};

// How far the carve moved the sound off its picture. At a moment of the input the offset is
// the time the picture's edits up to it have taken away minus the time the sound's have (an
// insertion takes away a negative time): positive when the sound comes late. Edit points
// count at their nearest audio sample frame, where the sound is edited.
struct CarveSync {
    // The carve went by the picture, the sequence has an audio track, and its sound was
    // aligned; everything below is 0 otherwise.
    bool measured = false;
    // The bound the sound's edits were held to ("Vel.Fitspan.MaxSyncOffset"), when one was set.
    bool bounded = false;
    tessera::TickTime bound;
    // The largest offset, early or late, anywhere on the input (not only where a frame starts).
    tessera::TickTime worstOffset;
    // The offset, in seconds, of the sound first heard with each frame of the carved picture;
    // empty unless the tracks were edited.
    std::vector<float> frameOffsets;
    // Seconds over frameOffsets: the earliest the sound comes (0 or below), the latest (0 or
    // above) and the mean; and the share of frames whose sound is more than 40 ms early or
    // 60 ms late, the window viewers accept (EBU R37).
    double worstLead = 0.0;
    double worstLag = 0.0;
    double meanOffset = 0.0;
    double shareOutsideAcceptedWindow = 0.0;
};

class ICarveDetails : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Kerfix::ICarveDetails";
    // One value per analysis frame of the span; FLT_MAX marks an unusable frame.
    virtual std::vector<float> GetActionCurve() const = 0;
    // The rate of the curve and of the cut points' frames.
    virtual tessera::FrameRate GetAnalysisRate() const = 0;
    // The one-frame cuts the video tracks were edited at, in time order.
    virtual std::vector<CarveCut> GetCutPoints() const = 0;
    // The aligned cuts the audio tracks were edited at, in time order.
    virtual std::vector<CarveCut> GetAlignedCutPoints() const = 0;
    // Where the last carve moved every moment of the sequence.
    virtual CarveTimeMap GetTimeMap() const = 0;
    // How the carve ended, and why it failed.
    virtual CarveVerdict GetVerdict() const = 0;
    // How far the carve could have gone; computed on first request from the curve, without
    // rendering. Both 0 when the carve ended before its cut stage.
    virtual CarveReach GetReach() const = 0;
    // How the sound's edits kept to the picture's, also those placed before a carve failed.
    virtual CarveSync GetSync() const = 0;
    // The first input time at which the offset leaves `limit`, early or late; none when it
    // stays within, or when nothing was measured.
    virtual std::optional<tessera::TickTime> GetSyncBreak(const tessera::TickTime& limit) const = 0;
};

} // namespace Kerfix
