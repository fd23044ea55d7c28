// The tuning keys the carve reads from the host's configuration database, each declared once:
// its name, what kind of value it takes, the range a host should accept, and what it means with
// its default. The module reads its keys by these names; a host checks and describes them from
// the same table.
#pragma once

#include <string_view>

namespace Kerfix {

enum class TuningKind { Seconds, SecondsOrOff, Number, Integer, Boolean };

struct TuningKey {
    std::string_view name;
    TuningKind kind;
    double minimum;
    double maximum;
    // Whether the minimum itself is allowed, or only values above it.
    bool minimumAllowed;
    std::string_view meaning;

    // The name without the "Vel.Fitspan." every key starts with.
    constexpr std::string_view ShortName() const { return name.substr(name.find_last_of('.') + 1); }
};

// The ranges keep the audio search inside its window and the spacing meaningful.
inline constexpr TuningKey kEditChunkSizeKey{"Vel.Fitspan.EditChunkSize",
                                             TuningKind::Seconds,
                                             0.0,
                                             0.5,
                                             false,
                                             "length of one audio chunk removed or inserted (0.01)"};
inline constexpr TuningKey kEditChunkToleranceKey{"Vel.Fitspan.EditChunkTolerance",
                                                  TuningKind::Seconds,
                                                  0.0,
                                                  0.5,
                                                  false,
                                                  "allowed deviation of a chunk's length (0.006)"};
inline constexpr TuningKey kAudioChunkMarginKey{
    "Vel.Fitspan.AudioChunkMargin", TuningKind::Seconds, 0.0, 1.0, true, "smallest gap between audio chunks (0.012)"};
inline constexpr TuningKey kMinTransitionTimeKey{"Vel.Fitspan.MinTransitionTime",  TuningKind::Seconds, 0.0, 1.0, false,
                                                 "shortest audio crossfade (0.02)"};
inline constexpr TuningKey kMaxTransitionTimeKey{"Vel.Fitspan.MaxTransitionTime",
                                                 TuningKind::Seconds,
                                                 0.0,
                                                 10.0,
                                                 true,
                                                 "longest crossfade, audio and video (0.2 for video)"};
inline constexpr TuningKey kMaxSyncOffsetKey{
    "Vel.Fitspan.MaxSyncOffset",
    TuningKind::SecondsOrOff,
    0.0,
    1.0,
    true,
    "largest offset of the sound from its picture (40 ms or one frame, the shorter); off: unbounded, the sound's "
    "edits go wherever the audio search puts them"};
inline constexpr TuningKey kEditCutPointsKey{"Vel.Fitspan.EditCutPoints",
                                             TuningKind::Boolean,
                                             0,
                                             0,
                                             true,
                                             "cut on isolated action spikes: true or false (true when shortening)"};
inline constexpr TuningKey kMaxDeviationKey{"Vel.Fitspan.MaxDeviation",
                                            TuningKind::Number,
                                            0.0,
                                            1000.0,
                                            false,
                                            "how much closer than even spacing cuts may come (1.8)"};
inline constexpr TuningKey kNumTransitionFramesKey{"Vel.Fitspan.NumTransitionFrames",
                                                   TuningKind::Integer,
                                                   0,
                                                   100,
                                                   true,
                                                   "cross-dissolve length in frames at quiet cuts (4)"};

inline constexpr TuningKey kTuningKeys[] = {
    kEditChunkSizeKey, kEditChunkToleranceKey, kAudioChunkMarginKey, kMinTransitionTimeKey,   kMaxTransitionTimeKey,
    kMaxSyncOffsetKey, kEditCutPointsKey,      kMaxDeviationKey,     kNumTransitionFramesKey,
};

} // namespace Kerfix
