/*
 * Checks how the text of a --protect option, IN-OUT, becomes a time range within an input of 60
 * seconds at 25 frames a second. Tables pair accepted texts with their exact ends, and refused
 * ones with a part of the error message.
 */
#include <gtest/gtest.h>

#include "ProtectedRange.h"
#include "TargetDuration.h"

namespace {

using KerfixTool::ProtectedRange;
using tessera::TickTime;

constexpr tessera::FrameRate kPal = tessera::FrameRate::FromFramesPerSecond(25);
const TickTime kDuration = TickTime::FromSeconds(60.0);

TEST(ProtectedRange, EndsTakeEveryAbsoluteFormAndStopAtTheInputsEnd)
{
    // Timecodes count frames at 25 a second: 00:00:25:00 is frame 625, and 00:00:30:12 is 30 * 25
    // + 12 = 762. An OUT of 00:01:30 lies past the input and is cut back to 60 s.
    struct Case {
        const char* text;
        TickTime in, out;
    } cases[] = {
        {"25-30", TickTime::FromSeconds(25.0), TickTime::FromSeconds(30.0)},
        {"25s-30.5s", TickTime::FromSeconds(25.0), TickTime::FromSeconds(30.5)},
        {"00:00:25:00-00:00:30:12", TickTime(625, kPal), TickTime(762, kPal)},
        {"00:00:25.000-00:01:30", TickTime::FromSeconds(25.0), kDuration},
        {"10f-11f", TickTime(10, kPal), TickTime(11, kPal)},
    };
    for (const Case& c : cases) {
        const tessera::TimeRange range = ProtectedRange::Parse(c.text, kDuration, kPal);
        EXPECT_EQ(range.GetStart(), c.in) << c.text;
        EXPECT_EQ(range.GetEnd(), c.out) << c.text;
    }
}

TEST(ProtectedRange, RefusalsSayWhatIsWrong)
{
    // An IN equal to the input's end is already refused, as is an OUT equal to IN, so an accepted
    // range is not empty.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"25", "give IN-OUT"},
        {"-30", "invalid duration ''"},
        {"20-30-40", "give IN-OUT"},
        {"30-25", "OUT must come after IN"},
        {"10s-10s", "OUT must come after IN"},
        {"60-70", "starts after the input's end at 60.000 s"},
        {"1x-2", "'1x' is not a whole number"},
    };
    for (const Case& c : cases) {
        try {
            ProtectedRange::Parse(c.text, kDuration, kPal);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const KerfixTool::TargetDurationError& e) {
            // The message must quote the whole option as typed, and then give the reason.
            EXPECT_NE(std::string(e.what()).find(std::string("--protect '") + c.text + "': "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

} // namespace
