#include <gtest/gtest.h>

#include "luxel/MotionMix.h"

namespace {

// Every frame of a transition shows a side as it is but the one or two at its middle, and the
// frames step along in order: the kth frame of `frames` has mix k / frames.
TEST(MotionMix, ShowsTheSidesAsTheyAreButAtTheMiddle)
{
    struct Case {
        std::int64_t frames;
        std::vector<float> expected;
    };
    for (const Case& c : {Case{1, {0.0f}}, Case{2, {0.0f, 0.5f}}, Case{3, {0.0f, 0.25f, 0.75f}},
                          Case{4, {0.0f, 0.0f, 0.5f, 1.0f}}, Case{5, {0.0f, 0.0f, 0.25f, 0.75f, 1.0f}},
                          Case{6, {0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f}}}) {
        for (std::int64_t k = 0; k < c.frames; ++k)
            EXPECT_FLOAT_EQ(c.expected[std::size_t(k)], luxel::MotionMix(float(k) / float(c.frames), c.frames))
                << "frame " << k << " of " << c.frames;
    }
}

} // namespace
