// What a frame of a sequence is made of: the pictures to decode and how to mix them. Planning
// reads the sequence; decoding is per source; composing scales, packs and mixes.
#pragma once

#include <memory>
#include <vector>

#include <tessera.h>

#include "SourceDecoder.h"

namespace luxel {

struct PictureLayer {
    std::shared_ptr<SourceDecoder> decoder;
    tessera::TickTime sourceTime;
};

struct FramePlan {
    // None: a black frame. One: that picture. Two: a cross-dissolve from the first (the
    // outgoing clip) to the second (the incoming one).
    std::vector<PictureLayer> layers;
    // Weight of the second layer in a dissolve, from 0 at its start towards 1 at its end.
    float mix = 0.0f;
    // Where along the motion from the first to the second an export draws it (MotionMix).
    float motionMix = 0.0f;
};

} // namespace luxel
