#include <gtest/gtest.h>

#include "TargetDuration.h"
#include "TimeText.h"

namespace {

using KerfixTool::Timecode;
using tessera::FrameRate;
using tessera::TickTime;

TEST(TimeText, TimecodeReadsBackAsTheFrameItNames)
{
    struct Case {
        FrameRate rate;
        bool dropFrame;
    } cases[] = {{FrameRate::FromFramesPerSecond(25), false},
                 {FrameRate::FromFramesPerSecond(30000, 1001), false},
                 {FrameRate::FromFramesPerSecond(30000, 1001), true},
                 {FrameRate::FromFramesPerSecond(60000, 1001), true},
                 {FrameRate::FromFramesPerSecond(24000, 1001), false}};
    for (const Case& c : cases)
        for (std::int64_t frame = 0; frame < 200000; frame += 997) {
            const TickTime t = TickTime(frame, c.rate) + TickTime::FromTicks(c.rate.GetTicksPerFrame() / 2);
            const std::string text = Timecode(t, c.rate, 0, c.dropFrame);
            EXPECT_EQ(KerfixTool::TargetDuration::ParseLength(text, c.rate), TickTime(frame, c.rate))
                << text << " at " << c.rate.GetFramesPerSecond();
        }
}

TEST(TimeText, TimecodeCountsFromTheClocksStartAndWrapsAtADay)
{
    const FrameRate pal = FrameRate::FromFramesPerSecond(25), ntsc = FrameRate::FromFramesPerSecond(30000, 1001);
    struct Case {
        TickTime t;
        FrameRate rate;
        std::int64_t startFrame;
        bool dropFrame;
        const char* text;
    } cases[] = {
        {TickTime(), pal, 90000, false, "01:00:00:00"},
        {TickTime(26, pal), pal, 90000, false, "01:00:01:01"},
        {TickTime(-1, pal), pal, 0, false, "23:59:59:24"},
        {TickTime(1800, ntsc), ntsc, 0, true, "00:01:00;02"},
        {TickTime(1799, ntsc), ntsc, 0, true, "00:00:59;29"},
        {TickTime(17982, ntsc), ntsc, 0, true, "00:10:00;00"},
        {TickTime(), ntsc, 107892, true, "01:00:00;00"},
        {TickTime(1800, ntsc), ntsc, 0, false, "00:01:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(Timecode(c.t, c.rate, c.startFrame, c.dropFrame), c.text);
}

} // namespace
