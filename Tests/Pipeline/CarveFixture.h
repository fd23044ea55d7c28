// A synthetic programme for carve tests: a block that moves one pixel per frame (so a frame's
// picture tells which source frame it is) with still stretches, and speech-like audio.
#pragma once

#include <memory>

#include "Support/SyntheticAudioSource.h"
#include "Support/SyntheticVideoSource.h"
#include "spindle/Sequence.h"

namespace KerfixTest {

struct CarveProgramme {
    hubkit::classref::InterfaceRef<spindle::Sequence> sequence;
    std::shared_ptr<SyntheticVideoSource> video;
    std::shared_ptr<SyntheticAudioSource> audio;
};

inline constexpr std::int32_t kProgrammeWidth = 640;
inline constexpr std::int32_t kProgrammeHeight = 360;
inline constexpr std::int32_t kBlockY = 100;

// `frames` frames at `rate` from `start`: moving, a still stretch in the middle third, moving.
// With `withVideo` false the sequence has audio only.
CarveProgramme MakeCarveProgramme(const tessera::FrameRate& rate, std::int64_t frames, tessera::TickTime start,
                                  bool withVideo = true);

// The source frame a rendered picture of the programme shows: the block's column.
std::int64_t SourceFrameShown(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence,
                              const tessera::TickTime& time);

} // namespace KerfixTest
