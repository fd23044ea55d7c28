// The aligner's audio comes from the host's audio renderer: a render context, an audio
// generator of the sequence's audio track group, and the render function that asks the
// generator for one stretch at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include <chorale.h>
#include <sonika.h>
#include <spindle.h>
#include <tessera.h>

#include "Audio/IAudioCutAligner.h"
#include "CutOptimisation/CutPoint.h"

namespace Kerfix {

// Renders `duration` of the mix from `start` into `buffer`: duration / sampleRate sample
// frames. Bound to a generator and its rate, it is the aligner's render function.
void RenderAudioRange(hubkit::classref::InterfaceRef<chorale::IAudioGenerator>& generator,
                      const tessera::FrameRate& sampleRate, const tessera::TickTime& start,
                      const tessera::TickTime& duration, sonika::AudioBuffer& buffer);

// The audio stage after the aligner is made: a render context and a generator of the
// renderable's mix are set up, the generator's filters are initialised, `alignedCuts` is
// replaced by a new list that `aligner` fills from `cuts` over [spanStart, spanEnd], and the
// filters are shut down. `cancelled` (the carve's flag) is read before the generator is made
// and before the alignment; a cancelled stage stops there with the result so far, leaving
// `alignedCuts` untouched. Returns 0, or the first negative result of a host call (the later
// steps skipped).
std::int32_t RunAudioAlignment(const hubkit::classref::InterfaceRef<spindle::IAudioRenderable>& renderable,
                               const hubkit::classref::InterfaceRef<IAudioCutAligner>& aligner,
                               const SharedCutList& cuts, const tessera::TickTime& spanStart,
                               const tessera::TickTime& spanEnd, SharedCutList& alignedCuts,
                               const std::atomic<bool>& cancelled);

} // namespace Kerfix
