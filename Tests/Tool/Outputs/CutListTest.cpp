/*
 * Checks how a list of cuts is written as CSV rows and as timeline markers. The tests build cuts
 * of one frame at 25 frames per second, give them to CutList out of time order, and pass
 * CarvedClock as the function that turns source times into carved ones. The expected text and
 * marker times then show the sorting, the timecodes and the wording of each kind of cut.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "CutList.h"

namespace {

using KerfixTool::CutList;
using tessera::FrameRate;
using tessera::TickTime;

const FrameRate kPal = FrameRate::FromFramesPerSecond(25);

// The kind decides the wording: 1 and 3 are removals, 2 and 4 insertions, and 1 and 2 read "with
// transition". The transition length stays zero here, so that wording comes from the kind and not
// from the length.
Kerfix::CarveCut Cut(std::uint32_t kind, std::int64_t frame, float action = 1.0f, float score = 0.0f)
{
    return Kerfix::CarveCut{kind, TickTime(frame, kPal), TickTime(1, kPal), TickTime(), action, score};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every removal before a time takes a frame out of it; every insertion adds one.
struct CarvedClock {
    std::vector<Kerfix::CarveCut> cuts;
    TickTime operator()(const TickTime& t) const
    {
        TickTime shifted = t;
        // Compares with the unshifted t, so the order of the cuts does not matter, and a cut at t
        // itself counts. With removals at frames 20 and 50, frame 50 becomes 48.
        for (const Kerfix::CarveCut& cut : cuts)
            if (cut.time <= t) shifted += cut.kind == 2 || cut.kind == 4 ? cut.duration : -cut.duration;
        return shifted;
    }
};

TEST(CutList, RowsInTimeOrderOnTheSourcesClockWithTheRecordTimeOfEachCut)
{
    const std::vector<Kerfix::CarveCut> picture{Cut(3, 50, 2.5f), Cut(1, 20, 0.5f)};
    const std::vector<Kerfix::CarveCut> sound{Cut(3, 21, 0.0f, 0.875f)};
    // 90000 frames are one hour at 25 frames per second, so frame 20 reads 01:00:00:20. The
    // sound's cut goes through the picture's clock too: the removal at 20 takes its frame 21 to
    // 20.
    const CutList list({kPal, TickTime(), 90000, false}, picture, sound, CarvedClock{picture});
    // Rows are in time order within a track, with the picture's before the sound's: the sound's
    // cut at frame 21 follows the picture's at 50.
    EXPECT_EQ(Lines(list.Csv()), (std::vector<std::string>{
                                     "track,source_timecode,record_timecode,source_seconds,record_seconds,kind,"
                                     "length_seconds,transition_seconds,action,score",
                                     "picture,01:00:00:20,01:00:00:19,0.800000,0.760000,remove with "
                                     "transition,0.040000,0.000000,0.5,0",
                                     "picture,01:00:02:00,01:00:01:23,2.000000,1.920000,remove,0.040000,0.000000,2.5,0",
                                     "sound,01:00:00:21,01:00:00:20,0.840000,0.800000,remove,0.040000,0.000000,0,0.875",
                                 }));
    const std::vector<timeline::Timeline::Marker> markers = list.Markers();
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].time, TickTime(19, kPal));
    EXPECT_EQ(markers[0].name, "remove with transition, action 0.500");
    EXPECT_EQ(markers[1].time, TickTime(48, kPal));
    EXPECT_EQ(markers[1].name, "remove, action 2.500");
}

// An insertion's slice starts at the cut in the record; the sound's cuts are the markers when
// there is no picture; the sequence's start is the clock's.
TEST(CutList, InsertionsAndSoundOnlyCarves)
{
    const TickTime start = TickTime::FromSeconds(10.0);
    std::vector<Kerfix::CarveCut> sound{Cut(4, 250 + 30, 0.0f, 1.0f), Cut(2, 250 + 10, 0.0f, 0.5f)};
    // The clock puts frame 260 at 261, past its own inserted frame. Less the start at 250 and that
    // one frame, the marker lands on 10. Frame 280 becomes 282 and lands on 31 in the same way.
    const CutList list({kPal, start, 0, false}, {}, sound, CarvedClock{sound});
    const std::vector<timeline::Timeline::Marker> markers = list.Markers();
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].time, TickTime(10, kPal));
    EXPECT_EQ(markers[0].name, "insert with transition, score 0.500");
    EXPECT_EQ(markers[1].time, TickTime(31, kPal));
    EXPECT_EQ(markers[1].name, "insert, score 1.000");
    EXPECT_EQ(Lines(list.Csv()).at(1).substr(0, 33), "sound,00:00:00:10,00:00:00:10,0.4");
}

} // namespace
