// The tuning keys the carve reads from the host's configuration database, each declared once:
// its name, what kind of value it takes, the range a host should accept, what it means and its
// default. The module reads its keys by these names; a host checks and describes them from
// the same table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <tessera.h>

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
    // What a carve takes when not told otherwise, where that is one value: seconds for the
    // times, read as the module reads a time setting (truncated to ticks).
    std::optional<double> defaultValue;
    // What qualifies the default ("for video"), or the default itself where it is no one value.
    std::string_view defaultNote = {};
    // Said after the default.
    std::string_view remark = {};

    // The name without the "Vel.Fitspan." every key starts with.
    constexpr std::string_view ShortName() const { return name.substr(name.find_last_of('.') + 1); }
    // A time default as the module reads the setting's seconds: truncated to whole ticks.
    constexpr tessera::TickTime DefaultTime() const
    {
        return tessera::TickTime::FromTicks(
            static_cast<std::int64_t>(*defaultValue * double(tessera::kTicksPerSecond)));
    }
};

// The ranges keep the audio search inside its window and the spacing meaningful. The defaults
// held as 32-bit floats are written so: their ticks are the float's.
inline constexpr TuningKey kEditChunkSizeKey{.name = "Vel.Fitspan.EditChunkSize",
                                             .kind = TuningKind::Seconds,
                                             .minimum = 0.0,
                                             .maximum = 0.5,
                                             .minimumAllowed = false,
                                             .meaning = "length of one audio chunk removed or inserted",
                                             .defaultValue = 0.01};
inline constexpr TuningKey kEditChunkToleranceKey{.name = "Vel.Fitspan.EditChunkTolerance",
                                                  .kind = TuningKind::Seconds,
                                                  .minimum = 0.0,
                                                  .maximum = 0.5,
                                                  .minimumAllowed = false,
                                                  .meaning = "allowed deviation of a chunk's length",
                                                  .defaultValue = 0.006};
inline constexpr TuningKey kAudioChunkMarginKey{.name = "Vel.Fitspan.AudioChunkMargin",
                                                .kind = TuningKind::Seconds,
                                                .minimum = 0.0,
                                                .maximum = 1.0,
                                                .minimumAllowed = true,
                                                .meaning = "smallest gap between audio chunks",
                                                .defaultValue = 0.012};
inline constexpr TuningKey kMinTransitionTimeKey{.name = "Vel.Fitspan.MinTransitionTime",
                                                 .kind = TuningKind::Seconds,
                                                 .minimum = 0.0,
                                                 .maximum = 1.0,
                                                 .minimumAllowed = false,
                                                 .meaning = "shortest audio crossfade",
                                                 .defaultValue = double(0.02f)};
// Audio crossfades are unbounded unless the key is given.
inline constexpr TuningKey kMaxTransitionTimeKey{.name = "Vel.Fitspan.MaxTransitionTime",
                                                 .kind = TuningKind::Seconds,
                                                 .minimum = 0.0,
                                                 .maximum = 10.0,
                                                 .minimumAllowed = true,
                                                 .meaning = "longest crossfade, audio and video",
                                                 .defaultValue = double(0.2f),
                                                 .defaultNote = "for video"};
// The module keeps no bound with the key absent: the default is the one a host sets, as the
// kerfix tool does.
inline constexpr TuningKey kMaxSyncOffsetKey{
    .name = "Vel.Fitspan.MaxSyncOffset",
    .kind = TuningKind::SecondsOrOff,
    .minimum = 0.0,
    .maximum = 1.0,
    .minimumAllowed = true,
    .meaning = "largest offset of the sound from its picture",
    .defaultValue = 0.040,
    .defaultNote = "or one frame, the shorter",
    .remark = "off: unbounded, the sound's edits go wherever the audio search puts them"};
inline constexpr TuningKey kEditCutPointsKey{.name = "Vel.Fitspan.EditCutPoints",
                                             .kind = TuningKind::Boolean,
                                             .minimum = 0,
                                             .maximum = 0,
                                             .minimumAllowed = true,
                                             .meaning = "cut on isolated action spikes: true or false",
                                             .defaultValue = std::nullopt,
                                             .defaultNote = "true when shortening"};
inline constexpr TuningKey kMaxDeviationKey{.name = "Vel.Fitspan.MaxDeviation",
                                            .kind = TuningKind::Number,
                                            .minimum = 0.0,
                                            .maximum = 1000.0,
                                            .minimumAllowed = false,
                                            .meaning = "how much closer than even spacing cuts may come",
                                            .defaultValue = double(1.8f)};
inline constexpr TuningKey kNumTransitionFramesKey{.name = "Vel.Fitspan.NumTransitionFrames",
                                                   .kind = TuningKind::Integer,
                                                   .minimum = 0,
                                                   .maximum = 100,
                                                   .minimumAllowed = true,
                                                   .meaning = "cross-dissolve length in frames at quiet cuts",
                                                   .defaultValue = 4};

inline constexpr TuningKey kTuningKeys[] = {
    kEditChunkSizeKey, kEditChunkToleranceKey, kAudioChunkMarginKey, kMinTransitionTimeKey,   kMaxTransitionTimeKey,
    kMaxSyncOffsetKey, kEditCutPointsKey,      kMaxDeviationKey,     kNumTransitionFramesKey,
};

} // namespace Kerfix
