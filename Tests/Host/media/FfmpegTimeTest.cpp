#include <gtest/gtest.h>

#include <climits>

#include "media/FfmpegTime.h"

namespace {

TEST(FfmpegTime, TellsRatesWhoseFramesLastWholeTicks)
{
    struct Case {
        AVRational rate;
        bool whole;
    } cases[] = {
        {{25, 1}, true},
        {{30000, 1001}, true},
        {{2997, 100}, false}, // 29.97 stored inexactly
        {{60, 2}, true},      // not in lowest terms
        {{1, INT_MAX}, true},
        {{INT_MAX, 1}, false},
        // Denominators whose product with the ticks per second leaves 64 bits (the second
        // from a fuzzed QuickTime header).
        {{48000, 1000000000}, true},
        {{14249, 2001858270}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.whole, media::HasWholeTicksPerFrame(c.rate)) << c.rate.num << "/" << c.rate.den;
}

} // namespace
