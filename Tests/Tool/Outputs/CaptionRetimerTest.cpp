/*
 * Checks that captions keep up with an edit. Each table of cues in milliseconds is turned into
 * ticks by Ms, sent through CaptionRetimer::Retime with a time map, and compared with what is
 * expected after it. The map is either Carve, which has two removed slices and one insertion, or
 * one with no edits. The last test takes cues that are already retimed, ends them by a given time
 * with CaptionRetimer::EndBy, and reads the note it returns.
 */
#include <gtest/gtest.h>

#include <spindle.h>

#include "CaptionRetimer.h"

namespace {

using KerfixTool::CaptionFile;
using KerfixTool::CaptionRetimer;
using tessera::TickTime;

// Works in whole ticks, so expected and retimed times can be compared for equality without
// floating-point rounding.
TickTime Ms(std::int64_t milliseconds)
{
    return TickTime::FromTicks(milliseconds * (tessera::kTicksPerSecond / 1000));
}

// Removed [1000, 1500) and [4000, 4100); 100 ms inserted at 6000.
CaptionRetimer::Map Carve()
{
    // A time after a slice moves back by what was removed before it, and a time inside a slice
    // lands where the slice began. So 1100 goes to 1000, 2000 to 1500 and 4500 to 3900, while 6000
    // goes to 5500 because the inserted 100 ms already counts at 6000 itself.
    spindle::TimeRangeList ranges;
    ranges.emplace_back(spindle::TimeRangeType::Removed, tessera::TimeRange::CreateUsingDuration(Ms(1000), Ms(500)));
    ranges.emplace_back(spindle::TimeRangeType::Removed, tessera::TimeRange::CreateUsingDuration(Ms(4000), Ms(100)));
    ranges.emplace_back(spindle::TimeRangeType::Inserted, tessera::TimeRange::CreateUsingDuration(Ms(6000), Ms(100)));
    const auto transform = spindle::GapInsertionTimeTransform::Create(ranges);
    // The map outlives this function, so it captures the transform by copy; a reference to the
    // local would dangle.
    return [transform](const TickTime& t) { return transform->TransformTime(t); };
}

TEST(CaptionRetimer, KeepsEveryCueInOrderWithoutOverlapAndVisible)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> cues;     // ms before
        std::vector<std::pair<std::int64_t, std::int64_t>> expected; // ms after
    };
    // A collapsed cue grows back to its own length or to one frame, whichever is less, and stops
    // at a later cue's start. In the fifth case 1400 to 1450 falls on 1000 and could reach 1040,
    // but the next cue starts at 1020. In the third case the next cue starts at 1000 as well, so
    // it sets no limit and the two overlap.
    const Case cases[] = {
        {"moved with the content", {{0, 900}, {2000, 3000}, {6000, 7000}}, {{0, 900}, {1500, 2500}, {5500, 6500}}},
        {"shortened by a slice inside it", {{3500, 4500}}, {{3500 - 500, 4500 - 600}}},
        {"inside a removed slice: one frame, shown with the next that starts there too",
         {{1100, 1400}, {1400, 1800}},
         {{1000, 1040}, {1000, 1300}}},
        {"a cue that collapses beside a neighbour that cannot move back: neither moves later",
         {{1100, 1200}, {1500, 1520}},
         {{1000, 1040}, {1000, 1020}}},
        {"a collapsed cue grows only up to the next one", {{1400, 1450}, {1520, 1600}}, {{1000, 1020}, {1020, 1100}}},
        {"sub-frame cues keep their length", {{2000, 2030}, {2030, 2060}}, {{1500, 1530}, {1530, 1560}}},
        {"a sub-frame cue in a removed slice gets its length back", {{1200, 1210}}, {{1000, 1010}}},
        {"an empty cue still shows", {{3000, 3000}}, {{2500, 2540}}},
        {"touching cues stay touching", {{2000, 2500}, {2500, 3000}}, {{1500, 2000}, {2000, 2500}}},
        {"overlapping cues stay overlapping", {{2000, 2600}, {2500, 3000}}, {{1500, 2100}, {2000, 2500}}},
    };
    for (const Case& c : cases) {
        CaptionFile captions;
        for (const auto& [start, end] : c.cues)
            captions.cues.push_back(CaptionFile::Cue{"", "", Ms(start), Ms(end), "", "text"});
        const CaptionFile retimed = CaptionRetimer::Retime(captions, Carve(), Ms(40));
        // A wrong count ends the test here, so the loop below cannot index past the retimed cues.
        ASSERT_EQ(retimed.cues.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(retimed.cues[i].start, Ms(c.expected[i].first)) << c.name << ", cue " << i;
            EXPECT_EQ(retimed.cues[i].end, Ms(c.expected[i].second)) << c.name << ", cue " << i;
            EXPECT_EQ(retimed.cues[i].text, "text");
        }
    }
}

// Word-level captions: many short cues back to back. Each stays where the map sends it and as
// long as it was, so the last ends where the content it captions ends.
TEST(CaptionRetimer, WordLevelCuesStayInOrderAndWithinTheCarve)
{
    struct Case {
        const char* name;
        int count;
        std::int64_t milliseconds;
        bool noCuts;
    };
    // The 30 ms cues run to 9000, which Carve maps to 8500. Cues 34 to 50, which start from 1020
    // to 1500, land on 1000 once carved, so seventeen cues share one start.
    const Case cases[] = {
        {"300 back-to-back 30 ms word cues, carve with no cuts", 300, 30, true},
        {"300 back-to-back 30 ms word cues, carved", 300, 30, false},
        {"100k 1 ms cues, carve with no cuts", 100000, 1, true},
        {"100k 1 ms cues, carved", 100000, 1, false},
    };
    const auto transform = spindle::GapInsertionTimeTransform::Create(spindle::TimeRangeList());
    const CaptionRetimer::Map noCuts = [transform](const TickTime& t) { return transform->TransformTime(t); };
    for (const Case& c : cases) {
        CaptionFile captions;
        for (int i = 0; i < c.count; ++i)
            captions.cues.push_back(
                CaptionFile::Cue{"", "", Ms(i * c.milliseconds), Ms((i + 1) * c.milliseconds), "", std::to_string(i)});
        const CaptionRetimer::Map map = c.noCuts ? noCuts : Carve();
        const CaptionFile retimed = CaptionRetimer::Retime(captions, map, Ms(40));
        ASSERT_EQ(retimed.cues.size(), captions.cues.size()) << c.name;
        const TickTime contentEnd = map(captions.cues.back().end);
        for (std::size_t i = 0; i < retimed.cues.size(); ++i) {
            const CaptionFile::Cue& cue = retimed.cues[i];
            ASSERT_EQ(cue.start, map(captions.cues[i].start)) << c.name << ", cue " << i;
            // A cue may end no later than its mapped end or its start plus its old length,
            // whichever is later. Cue 34 of the 30 ms cues maps to 1000 at both ends, so it may
            // reach 1030.
            ASSERT_LE(cue.end, std::max(map(captions.cues[i].end), cue.start + Ms(c.milliseconds)))
                << c.name << ", cue " << i;
            ASSERT_GT(cue.end, cue.start) << c.name << ", cue " << i;
            // Cues that share a start cannot keep clear of one another, so overlap is checked only
            // where the next start is strictly later.
            if (i + 1 < retimed.cues.size() && retimed.cues[i + 1].start > cue.start)
                ASSERT_LE(cue.end, retimed.cues[i + 1].start) << c.name << ", cue " << i;
            ASSERT_LE(cue.end, contentEnd) << c.name << ", cue " << i;
            // With no cuts the map leaves times as they are, so the ends must match exactly and
            // not merely stay within a bound.
            if (c.noCuts) ASSERT_EQ(cue.end, captions.cues[i].end) << c.name << ", cue " << i;
        }
    }
}

// Cues past the input's end, which the map sends past the output's, end with the output, and
// the note says what went.
TEST(CaptionRetimer, CuesPastTheOutputsEndAreLeftOutOrCutShortAndSaidSo)
{
    struct Case {
        std::vector<std::pair<std::int64_t, std::int64_t>> cues;     // ms, retimed
        std::vector<std::pair<std::int64_t, std::int64_t>> expected; // ms, ended by 5000
        std::string note;
    };
    // A cue that starts at 5000 is already out, while one that ends at 5000 is untouched and earns
    // no note. In the third case the cue from 4000 is cut to 5000 and the other two are dropped,
    // which gives a note with both counts.
    const Case cases[] = {
        {{{0, 1000}, {4000, 5000}}, {{0, 1000}, {4000, 5000}}, ""},
        {{{4000, 5200}}, {{4000, 5000}}, "1 cue is cut short at the output's end"},
        {{{4000, 5200}, {5000, 5100}, {5300, 6000}},
         {{4000, 5000}},
         "2 cues past the input's end are left out, 1 is cut short at the output's end"},
        {{{5000, 5100}}, {}, "1 cue past the input's end is left out"},
    };
    for (const Case& c : cases) {
        CaptionFile captions;
        for (const auto& [start, end] : c.cues) captions.cues.push_back(CaptionFile::Cue{"", "", Ms(start), Ms(end), "", "text"});
        // EndBy changes the captions in place, so the cues read below are the ones it left.
        EXPECT_EQ(CaptionRetimer::EndBy(captions, Ms(5000)), c.note);
        std::vector<std::pair<std::int64_t, std::int64_t>> ended;
        for (const CaptionFile::Cue& cue : captions.cues)
            ended.emplace_back(cue.start.GetTicks() / Ms(1).GetTicks(), cue.end.GetTicks() / Ms(1).GetTicks());
        EXPECT_EQ(ended, c.expected) << c.note;
    }
}

} // namespace
