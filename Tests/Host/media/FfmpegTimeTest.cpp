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

TEST(FfmpegTime, TimestampsBecomeTicksExactly)
{
    struct Case {
        std::int64_t timestamp;
        AVRational timeBase;
        std::int64_t ticks;
    } cases[] = {
        {3, {1, 25}, 30481920000},
        {1, {1001, 30000}, 8475667200},
        {-4, {1, 48000}, -21168000},
        // Numerators whose product with the ticks per second leaves 64 bits (a fuzzed header's).
        {1, {555819297, 1000000000}, 141186994547},
        {-7, {555819297, 999999937}, -988309024091},
        {2, {555819297, 1}, INT64_MIN}, // beyond 64 bits of ticks
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ticks, media::TimestampToTicks(c.timestamp, c.timeBase))
            << c.timestamp << " x " << c.timeBase.num << "/" << c.timeBase.den;
}

TEST(FfmpegTime, TicksBecomeTimestampsOfAnyTimeBase)
{
    struct Case {
        std::int64_t ticks;
        AVRational timeBase;
        AVRounding rounding;
        std::int64_t timestamp;
    } cases[] = {
        {30481920000, {1, 25}, AV_ROUND_DOWN, 3},
        {30481920000 - 1, {1, 25}, AV_ROUND_DOWN, 2},
        {8475667200, {1001, 30000}, AV_ROUND_NEAR_INF, 1},
        // A fuzzed header's numerator, whose product with the ticks per second leaves 64 bits.
        {141186994547, {555819297, 1000000000}, AV_ROUND_NEAR_INF, 1},
        {INT64_MAX / 2, {555819297, 1000000}, AV_ROUND_DOWN, 32663},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.timestamp, media::TicksToTimestamp(c.ticks, c.timeBase, c.rounding))
            << c.ticks << " in " << c.timeBase.num << "/" << c.timeBase.den;
}

TEST(FfmpegTime, HeaderTimesBeyondAThousandHoursAreUnknown)
{
    constexpr std::int64_t kHour = 3600 * 1000000LL; // in microseconds
    struct Case {
        std::int64_t timestamp;
        AVRational timeBase;
        std::int64_t ticks;
    } cases[] = {
        {1000 * kHour, {1, 1000000}, 1000LL * 3600 * 254016000000},
        {-1000 * kHour, {1, 1000000}, -1000LL * 3600 * 254016000000},
        {1000 * kHour + 1, {1, 1000000}, 0},
        {-1000 * kHour - 1, {1, 1000000}, 0},
        {2, {555819297, 1}, 0}, // beyond 64 bits of ticks
        {3, {1, 25}, 30481920000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ticks, media::HeaderTimestampToTicks(c.timestamp, c.timeBase))
            << c.timestamp << " x " << c.timeBase.num << "/" << c.timeBase.den;
}

} // namespace
