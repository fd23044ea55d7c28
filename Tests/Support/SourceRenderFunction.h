// A render function for the audio cut aligner that reads straight from an audio source,
// without a sequence or the host's audio renderer in between.
#pragma once

#include <memory>

#include "Audio/IAudioCutAligner.h"
#include "media/IAudioSource.h"

namespace KerfixTest {

// Fills the buffer with duration / sampleRate frames of `source` from the frame of `start`;
// buffer channels the source lacks are zero. Counts its calls in `calls` when given.
Kerfix::AudioRenderFunction RenderFromSource(std::shared_ptr<media::IAudioSource> source,
                                             const tessera::FrameRate& sampleRate, std::shared_ptr<int> calls = nullptr);

} // namespace KerfixTest
