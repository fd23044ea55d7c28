#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Audio/SyncSummary.h"

namespace {

using Kerfix::CutList;
using Kerfix::CutPoint;
using Kerfix::SyncSummary;
using tessera::FrameRate;
using tessera::TickTime;

const FrameRate k25fps = FrameRate::FromFramesPerSecond(25);
const FrameRate k48k = FrameRate::FromFramesPerSecond(48000);

CutPoint Cut(std::uint32_t kind, double time, double duration)
{
    CutPoint cut;
    cut.kind = kind;
    cut.time = TickTime::FromSeconds(time);
    cut.duration = TickTime::FromSeconds(duration);
    return cut;
}

struct SyncCase {
    const char* name;
    std::vector<CutPoint> picture;
    std::vector<CutPoint> sound;
    std::int64_t frames;
    // Output frames [from, to) have `offset` seconds, all others 0.
    std::int64_t from, to;
    double offset;
    // Where a bound just below |offset| first breaks.
    double firstBreak;
};

CutList ListOf(const std::vector<CutPoint>& cuts)
{
    return CutList(cuts.begin(), cuts.end());
}

class SyncSummaryCases : public testing::TestWithParam<SyncCase> {};

TEST_P(SyncSummaryCases, OffsetsFollowTheTwoEditLists)
{
    const SyncCase& c = GetParam();
    const SyncSummary summary(ListOf(c.picture), ListOf(c.sound), TickTime(), k25fps, c.frames, k48k, std::nullopt);
    const Kerfix::CarveSync& sync = summary.Summary();
    ASSERT_EQ(static_cast<std::size_t>(c.frames), sync.frameOffsets.size());
    int outside = 0;
    for (std::int64_t k = 0; k < c.frames; ++k) {
        const double expected = k >= c.from && k < c.to ? c.offset : 0.0;
        EXPECT_NEAR(expected, sync.frameOffsets[static_cast<std::size_t>(k)], 1e-6) << "frame " << k;
        if (expected < -0.040 || expected > 0.060) ++outside;
    }
    EXPECT_NEAR(std::min(0.0, c.offset), sync.worstLead, 1e-9);
    EXPECT_NEAR(std::max(0.0, c.offset), sync.worstLag, 1e-9);
    EXPECT_NEAR(c.offset * double(c.to - c.from) / double(c.frames), sync.meanOffset, 1e-9);
    EXPECT_DOUBLE_EQ(double(outside) / double(c.frames), sync.shareOutsideAcceptedWindow);
    const TickTime magnitude = TickTime::FromSeconds(std::abs(c.offset));
    EXPECT_EQ(magnitude, sync.worstOffset);
    EXPECT_FALSE(summary.FirstBreak(magnitude).has_value());
    const std::optional<TickTime> broken = summary.FirstBreak(magnitude - TickTime::FromTicks(1));
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(TickTime::FromSeconds(c.firstBreak), *broken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncSummaryCases,
    testing::Values(
        // Removing [0.96, 1) takes frame 24 away: output frame 24 shows 1.0 s. The sound's
        // removal at 1.2 s comes five frames later.
        SyncCase{"SoundLate", {Cut(1, 1.0, 0.04)}, {Cut(1, 1.2, 0.04)}, 99, 24, 29, 0.04, 1.0},
        // The sound takes its 80 ms away at 0.8 s, the picture [0.92, 1) at 1 s: early on the
        // frames of [0.8, 0.92).
        SyncCase{"SoundEarly", {Cut(1, 1.0, 0.08)}, {Cut(1, 0.8, 0.08)}, 98, 20, 23, -0.08, 0.8},
        // An inserted frame at 1 s: output frames 25 and 26 both show the picture at 1 s, and
        // the sound pushed on only at 1.1 s comes early from the repeat on, over frame 26 and
        // the two that show [1.04, 1.1).
        SyncCase{"InsertionSoundLater", {Cut(2, 1.0, 0.04)}, {Cut(2, 1.1, 0.04)}, 101, 26, 29, -0.04, 1.0},
        // Both insert at 1 s: the held picture and the repeated sound come together, the first
        // showing and the repeat; a removal of the sound alone at 3 s then makes it early.
        SyncCase{"InsertionTogether", {Cut(2, 1.0, 0.04)}, {Cut(2, 1.0, 0.04), Cut(1, 3.0, 0.04)}, 101, 76, 101, -0.04, 3.0},
        // No sound edit: late from the picture's cut to the end.
        SyncCase{"SoundNeverCut", {Cut(3, 2.0, 0.04)}, {}, 99, 49, 99, 0.04, 2.0}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

TEST(SyncSummary, EditsAtOneSampleFrameCountTogether)
{
    // At 29.97 frames per second a picture cut falls between sample frames; the sound's edit
    // is made at the nearest one and the two meet there.
    const FrameRate ntsc = FrameRate::FromFramesPerSecond(30000, 1001);
    CutPoint picture = Cut(1, 0, 0);
    picture.time = TickTime(31, ntsc);
    picture.duration = TickTime(1, ntsc);
    CutPoint sound = picture;
    sound.time = picture.time.AlignToNearestFrame(k48k);
    sound.duration = picture.duration.AlignToNearestFrame(k48k);
    ASSERT_NE(picture.time, sound.time);
    const SyncSummary sync(ListOf({picture}), ListOf({sound}), TickTime(), ntsc, 60, k48k, std::nullopt);
    EXPECT_LE(sync.Summary().worstOffset, TickTime(1, k48k));
    EXPECT_FALSE(sync.FirstBreak(TickTime(1, k48k)).has_value());
}

} // namespace
