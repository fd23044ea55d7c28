#include "MotionMix.h"

#include <algorithm>

namespace luxel {

float MotionMix(float mix, std::int64_t frames)
{
    if (frames <= 1) return mix;
    // The step is taken over the frames within a frame of the middle: one of an even length,
    // two of an odd one (at a quarter and three quarters of it).
    const float width = frames % 2 == 0 ? 1.0f : 2.0f;
    const float along = (mix - 0.5f) * float(frames) / width + 0.5f;
    return std::clamp(along, 0.0f, 1.0f);
}

} // namespace luxel
