/*
 * Feeds small SubRip and WebVTT texts to the caption parser and compares cues, text written back
 * and error messages with exact expectations. Most tests go from text through Parse to cues, and
 * several on through Write, whose output has plain line ends, times in full form and a blank line
 * after each cue. Rounding is tested on a cue built by hand, and faulty input must raise a
 * ToolError that says what was wrong. The tests share no state and touch no files.
 */
#include <gtest/gtest.h>

#include "CaptionFile.h"
#include "ToolError.h"

namespace {

using KerfixTool::CaptionFile;
using tessera::TickTime;

// Expected times are built as whole ticks, so they can be compared for equality. That is exact as
// long as the tick rate is a multiple of 1000.
TickTime Ms(std::int64_t milliseconds)
{
    return TickTime::FromTicks(milliseconds * (tessera::kTicksPerSecond / 1000));
}

TEST(CaptionFile, ReadsSubRipWithWindowsLineEndsAndWritesItBack)
{
    // The byte order mark stands in a literal of its own: a hex escape takes in all the hex digits
    // after it, so joined to the next literal's 1 it would be read as another number.
    const std::string text = "\xEF\xBB\xBF"
                             "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nthere\r\n\r\n"
                             "2\r\n00:01:02,005 --> 01:00:00,000 X1:10 X2:20\r\n<i>Bye</i>\r\n";
    const CaptionFile file = CaptionFile::Parse(text, CaptionFile::Format::Srt, "in.srt");
    ASSERT_EQ(file.cues.size(), 2u);
    EXPECT_EQ(file.cues[0].start, Ms(1000));
    EXPECT_EQ(file.cues[0].end, Ms(2500));
    EXPECT_EQ(file.cues[0].text, "Hello\nthere");
    EXPECT_EQ(file.cues[1].start, Ms(62005));
    EXPECT_EQ(file.cues[1].end, Ms(3600000));
    EXPECT_EQ(file.cues[1].settings, "X1:10 X2:20");
    // The byte order mark and carriage returns are gone, while the position settings and the
    // markup in the text come back unchanged.
    EXPECT_EQ(file.Write(), "1\n00:00:01,000 --> 00:00:02,500\nHello\nthere\n\n"
                            "2\n00:01:02,005 --> 01:00:00,000 X1:10 X2:20\n<i>Bye</i>\n\n");
}

TEST(CaptionFile, KeepsWhatWebVttSaysBesidesTheTimes)
{
    const std::string text = "WEBVTT - talk\n\nSTYLE\n::cue { color: yellow }\n\nNOTE written by hand\n\n"
                             "intro\n00:01.000 --> 00:02.000 align:start\nHi\n\n00:00:03.250 --> 00:00:04.000\nThere\n";
    const CaptionFile file = CaptionFile::Parse(text, CaptionFile::Format::Vtt, "in.vtt");
    ASSERT_EQ(file.cues.size(), 2u);
    // The style block belongs to the file's header, but the note after it goes with the cue it
    // precedes, so it stays in front of that cue when written.
    EXPECT_EQ(file.header, "WEBVTT - talk\n\nSTYLE\n::cue { color: yellow }\n\n");
    EXPECT_EQ(file.cues[0].preamble, "NOTE written by hand\n\n");
    EXPECT_EQ(file.cues[0].identifier, "intro");
    EXPECT_EQ(file.cues[0].start, Ms(1000));
    EXPECT_EQ(file.cues[0].settings, "align:start");
    EXPECT_EQ(file.cues[1].start, Ms(3250));
    EXPECT_EQ(file.Write(),
              "WEBVTT - talk\n\nSTYLE\n::cue { color: yellow }\n\nNOTE written by hand\n\n"
              "intro\n00:00:01.000 --> 00:00:02.000 align:start\nHi\n\n00:00:03.250 --> 00:00:04.000\nThere\n\n");
}

TEST(CaptionFile, RoundsTimesToTheNearestMillisecond)
{
    CaptionFile file;
    // The start lies exactly half a millisecond past 1000 and rounds up to 1001; the end is one
    // tick short of half past 2000 and rounds down to 2000.
    file.cues.push_back(
        CaptionFile::Cue{"", "", Ms(1000) + Ms(1) / 2, Ms(2000) + Ms(1) / 2 - TickTime::FromTicks(1), "", "x"});
    EXPECT_EQ(file.Write(), "1\n00:00:01,001 --> 00:00:02,000\nx\n\n");
}

// Digits after the mark are a decimal fraction, so ",5" is 500 ms and ",25" is 250 ms, which makes
// 0:01:05,5 come to 65500.
TEST(CaptionFile, ReadsEveryTimestampFormTheFormatsAllow)
{
    struct Case {
        const char* name;
        CaptionFile::Format format;
        const char* timing;
        // 64 bits are needed: the limit of 1000 hours is 3600000000 ms, beyond a signed 32-bit
        // number.
        std::int64_t start, end; // ms
    };
    const Case cases[] = {
        {"captions 00:00:05 --> 00:00:06 (no milliseconds)", CaptionFile::Format::Srt, "00:00:05 --> 00:00:06", 5000,
         6000},
        {"SubRip with a point", CaptionFile::Format::Srt, "00:00:05.250 --> 00:00:06.000", 5250, 6000},
        {"SubRip with one-digit hours and a short fraction", CaptionFile::Format::Srt, "0:01:05,5 --> 0:01:06,25", 65500,
         66250},
        {"WebVTT without hours", CaptionFile::Format::Vtt, "01:05.500 --> 59:59.999", 65500, 3599999},
        {"WebVTT with three-digit hours", CaptionFile::Format::Vtt, "100:00:00.000 --> 999:59:59.999", 360000000,
         3599999999},
        {"the longest allowed", CaptionFile::Format::Srt, "999:00:00,000 --> 1000:00:00,000", 3596400000, 3600000000},
    };
    for (const Case& c : cases) {
        // WebVTT needs its signature line before the first cue, whereas SubRip starts with a cue
        // number.
        const std::string header = c.format == CaptionFile::Format::Vtt ? "WEBVTT\n\n" : "1\n";
        const CaptionFile file = CaptionFile::Parse(header + c.timing + "\nword\n", c.format, "captions");
        ASSERT_EQ(file.cues.size(), 1u) << c.name;
        EXPECT_EQ(file.cues[0].start, Ms(c.start)) << c.name;
        EXPECT_EQ(file.cues[0].end, Ms(c.end)) << c.name;
        // Written back in the full form, it reads the same.
        const CaptionFile again = CaptionFile::Parse(file.Write(), c.format, "captions");
        EXPECT_EQ(again.cues[0].start, Ms(c.start)) << c.name;
        EXPECT_EQ(again.cues[0].end, Ms(c.end)) << c.name;
    }
}

TEST(CaptionFile, NamesTheLineItCannotRead)
{
    // The message is matched as a part of the error's text. When no timing line is found the
    // block's first line is named; when the times can't be read, the timing line itself is.
    struct Case {
        CaptionFile::Format format;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {CaptionFile::Format::Srt, "1\n00:00:01,000 -> 00:00:02,000\nHi\n", "line 1: no \"-->\""},
        {CaptionFile::Format::Srt, "1\n00:00:01,000 --> 00:00:62,000\nHi\n", "line 2: cannot read the times"},
        {CaptionFile::Format::Vtt, "1\n00:01.000 --> 00:02.000\nHi\n", "line 1: a WebVTT file starts with"},
        {CaptionFile::Format::Srt, "1\n2\n00:00:01,000 --> 00:00:02,000\nHi\n", "more than one line before its timing"},
        {CaptionFile::Format::Srt, "1\n00:00:01,000 --> 10000:00:00,000\nHi\n",
         "line 2: cannot read the times \"00:00:01,000 --> 10000:00:00,000\" (HH:MM:SS,mmm --> HH:MM:SS,mmm): "
         "\"10000:00:00,000\" lies beyond 1000 hours"},
        {CaptionFile::Format::Srt, "1\n9999999999999:00:00,000 --> 9999999999999:00:01,000\nHi\n",
         "\"9999999999999:00:00,000\" lies beyond 1000 hours"},
        {CaptionFile::Format::Vtt, "WEBVTT\n\n1000:00:00.001 --> 1000:00:01.000\nHi\n", "lies beyond 1000 hours"},
        {CaptionFile::Format::Srt, "1\n00:00:05 --> 00:00:06,1234\nHi\n", "\"00:00:06,1234\" is not a time"},
        {CaptionFile::Format::Srt, "1\n00:00:05: --> 00:00:06\nHi\n", "\"00:00:05:\" is not a time"},
        {CaptionFile::Format::Srt, "1\n00:05 --> 1:00:00:06\nHi\n", "\"1:00:00:06\" is not a time"},
        {CaptionFile::Format::Srt, "1\n00:60.000 --> 00:61.000\nHi\n", "\"00:60.000\" is not a time"},
    };
    for (const Case& c : cases) {
        // Caught by hand because the message is checked as well as the type. A text that parses
        // after all is reported as a failure, and the remaining cases still run.
        try {
            CaptionFile::Parse(c.text, c.format, "captions");
            ADD_FAILURE() << c.text;
        } catch (const KerfixTool::ToolError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(CaptionFile::FormatOf("talk.ass"), KerfixTool::ToolError);
}

} // namespace
