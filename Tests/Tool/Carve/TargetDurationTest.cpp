/*
 * Checks how the text of a target duration is turned into ticks, both for absolute forms and for
 * changes relative to a current length. Results are compared tick for tick, so rounding shows.
 * Refused texts must give a specific reason along with the accepted forms, and lengths beyond 64
 * bits must be refused rather than wrap.
 */
#include <gtest/gtest.h>

#include <limits>

#include "TargetDuration.h"

namespace {

using KerfixTool::TargetDuration;
using KerfixTool::TargetDurationError;
using tessera::FrameRate;
using tessera::TickTime;

constexpr std::int64_t kSecond = tessera::kTicksPerSecond;
constexpr FrameRate kNtsc = FrameRate::FromFramesPerSecond(30000, 1001);
constexpr FrameRate kPal = FrameRate::FromFramesPerSecond(25);

TEST(TargetDuration, AcceptsEveryForm)
{
    // Signed forms change this minute: -10% gives 54 s and -25f at 25 frames a second gives 59 s.
    const TickTime current = TickTime::FromTicks(60 * kSecond);
    // A frame at 30000/1001 lasts 8475667200 ticks. Timecodes at that rate count 30 to the second,
    // so 00:00:29:29 is frame 899. Drop-frame skips two numbers a minute except each tenth, so ten
    // minutes are 18000 - 18 = 17982 frames.
    struct Case {
        const char* text;
        FrameRate rate;
        std::int64_t ticks;
    } cases[] = {
        {"30", kPal, 30 * kSecond},
        {"29.97s", kPal, 29 * kSecond + 97 * kSecond / 100},
        {".5", kPal, kSecond / 2},
        {"00:01:30.500", kPal, 90 * kSecond + kSecond / 2},
        {"01:30.5", kPal, 90 * kSecond + kSecond / 2},
        {"900f", kNtsc, 900 * 8475667200},
        {"00:00:29:29", kNtsc, (29 * 30 + 29) * 8475667200},
        {"00:00:01:24", kPal, 49 * 10160640000},
        {"00:01:00;02", kNtsc, 1800 * 8475667200}, // drop-frame: 00:01:00;02 is frame 1800
        {"00:10:00;00", kNtsc, 17982 * 8475667200},
        {"-10%", kPal, 54 * kSecond},
        {"+5%", kPal, 63 * kSecond},
        {"+2s", kPal, 62 * kSecond},
        {"-1.5", kPal, 58 * kSecond + kSecond / 2},
        {"-25f", kPal, 59 * kSecond},
        {"-00:00:02.000", kPal, 58 * kSecond},
    };
    for (const Case& c : cases) EXPECT_EQ(TargetDuration::Parse(c.text, current, c.rate).GetTicks(), c.ticks) << c.text;
}

TEST(TargetDuration, RefusesMalformedTextSayingWhatIsWrong)
{
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "empty"},
        {"abc", "not a whole number"},
        {"12x", "not a whole number"},
        {"1.2.3", "not a number"},
        {"f", "not a whole number"},
        {"00:61:00", "below 60"},
        {"00:00:00:30", "below 30"},
        {"1:2:3:4:5", "too many"},
        {"+%", "no number"},
        {"00:00;10", "only separates"},
        // Beyond 64 bits of ticks (about 10 000 hours), in every form.
        {"6977777073:77777", "too long"},
        {"36310201.5", "too long"},
        {"99999999999999999f", "too long"},
        {"2562047788:00:00:00", "too long"},
        {"+36310201.07s", "too long"},
    };
    for (const Case& c : cases) {
        try {
            // The current length of one second matters for +36310201.07s: that span just fits 64
            // bits by itself, and adding the second takes it over.
            TargetDuration::Parse(c.text, TickTime::FromTicks(kSecond), kNtsc);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const TargetDurationError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("HH:MM:SS"), std::string::npos) << "lists the accepted forms";
        }
    }
    // A change in percent of a long span that leaves 64 bits.
    const TickTime longest = TickTime::FromTicks(std::numeric_limits<std::int64_t>::max() / 2);
    // Starting from half the range, +1000% asks for eleven times as much and +300% for four times,
    // which is twice what fits.
    EXPECT_THROW(TargetDuration::Parse("+1000%", longest, kPal), TargetDurationError);
    EXPECT_THROW(TargetDuration::Parse("+300%", longest, kPal), TargetDurationError);
}

} // namespace
