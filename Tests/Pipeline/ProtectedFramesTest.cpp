/*
 * Checks which frame indices ProtectedFrames lists for one time range at 25 frames per second:
 * index i is expected when frame i − 1 or frame i lies even partly inside the range.
 */
#include <gtest/gtest.h>

#include "Pipeline/ProtectedFrames.h"

namespace {

using namespace Kerfix;
using tessera::TickTime;

constexpr tessera::FrameRate kPal = tessera::FrameRate::FromFramesPerSecond(25);

TEST(ProtectedFrames, RangesExcludeTheIndicesThatWouldTouchTheirFrames)
{
    // A start other than zero shows that indices count from the span's start, not from time zero.
    const TickTime start = TickTime::FromSeconds(10.0);
    const TickTime frame(1, kPal), tick = TickTime::FromTicks(1);
    struct Case {
        TickTime in, out; // from the span's start
        FrameRangeList frames;
    } cases[] = {
        {TickTime(20, kPal), TickTime(30, kPal), {{20, 11}}},             // frames 20 … 29: indices 20 … 30
        {TickTime(20, kPal) + tick, TickTime(30, kPal) - tick, {{20, 11}}}, // partly covered frames count
        {TickTime(20, kPal), TickTime(20, kPal) + tick, {{20, 2}}},
        {TickTime(), frame, {{0, 2}}},
        {TickTime(5, kPal), TickTime(5, kPal), {}},
        {TickTime(5, kPal), TickTime(4, kPal), {}},
        {TickTime(-2, kPal), TickTime(), {{-2, 3}}},
    };
    // An empty or reversed range must yield no indices; one before the start yields negative ones.
    for (const Case& c : cases)
        EXPECT_EQ(ProtectedFrames({tessera::TimeRange::CreateUsingEnd(start + c.in, start + c.out)}, start, kPal),
                  c.frames)
            << c.in.ToSeconds() << " to " << c.out.ToSeconds();
}

} // namespace
