/*
 * Checks the tick arithmetic of FrameRate and TickTime: whole ticks per frame for common rates,
 * rounding to frames on both sides of zero, and the truncation of scaled times.
 */
#include <gtest/gtest.h>

#include <tessera.h>

namespace {

using tessera::FrameRate;
using tessera::TickTime;

constexpr FrameRate kNtsc = FrameRate::FromFramesPerSecond(30000, 1001);

TEST(FrameRate, CommonRatesAreWholeTicks)
{
    // One second is 254016000000 ticks, so 25 frames a second gives 10160640000 ticks a frame, and
    // 30000/1001 gives 8467200 * 1001 = 8475667200.
    struct Case {
        FrameRate rate;
        std::int64_t ticks;
    } cases[] = {
        {FrameRate::FromFramesPerSecond(30000, 1001), 8475667200},
        {FrameRate::FromFramesPerSecond(60000, 1001), 4237833600},
        {FrameRate::FromFramesPerSecond(24000, 1001), 10594584000},
        {FrameRate::FromFramesPerSecond(25), 10160640000},
        {FrameRate::FromFramesPerSecond(100), 2540160000},
        {FrameRate::FromFramesPerSecond(48000), 5292000},
        {FrameRate::FromFramesPerSecond(44100), 5760000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rate.GetTicksPerFrame(), c.ticks);
}

TEST(TickTime, FrameConversionsAndAlignment)
{
    // The constructor takes ticks per frame, not frames per second, so a frame here is 100 ticks
    // long.
    const FrameRate rate(100);
    struct Case {
        std::int64_t ticks;
        std::int64_t frame;     // floor
        std::int64_t aligned;   // start of the frame
        std::int64_t nearest;   // nearest boundary, half-way up
    } cases[] = {
        {0, 0, 0, 0},     {49, 0, 0, 0},        {50, 0, 0, 100},     {99, 0, 0, 100},   {100, 1, 100, 100},
        {-1, -1, -100, 0}, {-50, -1, -100, 0}, {-51, -1, -100, -100}, {-100, -1, -100, -100},
    };
    // Negative times round down as well: -50 lies in frame -1, which starts at -100, and its
    // nearest boundary is 0 because half-way goes up.
    for (const Case& c : cases) {
        const TickTime t = TickTime::FromTicks(c.ticks);
        EXPECT_EQ(t.ToFrame64(rate), c.frame) << c.ticks;
        EXPECT_EQ(t.AlignToFrame(rate).GetTicks(), c.aligned) << c.ticks;
        EXPECT_EQ(t.AlignToNearestFrame(rate).GetTicks(), c.nearest) << c.ticks;
    }
    // At one tick a frame the frame number does not fit in 32 bits and is held at the limit
    // instead of wrapping.
    EXPECT_EQ(TickTime::FromTicks(INT64_MAX).ToFrame32(FrameRate(1)), INT32_MAX);
    EXPECT_EQ(TickTime::FromTicks(INT64_MIN).ToFrame32(FrameRate(1)), INT32_MIN);
}

TEST(TickTime, Arithmetic)
{
    const TickTime a(3, kNtsc);
    EXPECT_EQ(a.GetTicks(), 3 * 8475667200);
    EXPECT_EQ((a + a - a).GetTicks(), a.GetTicks());
    EXPECT_EQ((-a).GetTicks(), -a.GetTicks());
    EXPECT_EQ((TickTime::FromTicks(10) * 0.55).GetTicks(), 5);   // truncated
    EXPECT_EQ((TickTime::FromTicks(-10) * 0.55).GetTicks(), -5); // toward zero
    EXPECT_EQ((TickTime::FromTicks(7) / std::int64_t(2)).GetTicks(), 3);
    // Dividing a time by a time gives a plain ratio, while dividing by an integer above gives a
    // truncated time.
    EXPECT_DOUBLE_EQ(TickTime::FromTicks(1) / TickTime::FromTicks(4), 0.25);
    EXPECT_EQ(TickTime::FromSeconds(1.5).GetTicks(), 381024000000);
    EXPECT_LT(TickTime::kInvalid, TickTime());
}

} // namespace
