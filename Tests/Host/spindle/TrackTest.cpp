/*
 * Checks the ripple, split, trim and insert edits of a Track against a model that makes the same
 * edits on plain frame numbers. Edited holds both, and its methods apply each edit to the track
 * and the model together, so the two must never be changed apart. After each step Expect compares
 * clips, transitions and time lookups. The test repeats this with cuts made from the start on,
 * from the end back and in shuffled order.
 */
#include "spindle/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Support/StubTransition.h"

using namespace spindle;
using hubkit::classref::CreateObjectRef;
using hubkit::classref::InterfaceRef;

namespace {

constexpr FrameRate kRate = FrameRate::FromFramesPerSecond(25);

TickTime F(std::int64_t frames)
{
    return TickTime(frames, kRate);
}

// What the track should hold, in frames: the same edits made on plain numbers.
struct ModelClip {
    std::int64_t start;
    std::int64_t duration;
    std::int64_t sourceIn;
};

// The clips stay sorted by start and do not overlap, and the cuts stay sorted, because Expect
// compares them with the track index by index. A refused edit returns false before changing
// anything.
class TrackModel {
public:
    // The clip with start < time < end, or -1.
    std::int64_t Covering(std::int64_t time) const
    {
        // Both comparisons are strict, so a time on a clip's edge or in a gap gives -1. Split
        // therefore gets a time that leaves at least one frame on each side.
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i].start < time && time < clips[i].start + clips[i].duration) return std::int64_t(i);
        return -1;
    }
    void Split(std::size_t i, std::int64_t time)
    {
        // Splitting {0, 40, 0} at 5 gives a lead of 5: the right piece is {5, 35, 5} and the left
        // becomes {0, 5, 0}. The right piece is inserted first because it needs the old duration.
        const std::int64_t lead = time - clips[i].start;
        clips.insert(clips.begin() + std::ptrdiff_t(i) + 1,
                     ModelClip{time, clips[i].duration - lead, clips[i].sourceIn + lead});
        clips[i].duration = lead;
    }
    bool TrimEnd(std::size_t i, std::int64_t offset)
    {
        const std::int64_t duration = clips[i].duration + offset;
        // A clip may end exactly where the next one starts, but it may not overlap it or shrink to
        // nothing.
        if (duration <= 0 || (i + 1 < clips.size() && clips[i + 1].start < clips[i].start + duration)) return false;
        clips[i].duration = duration;
        return true;
    }
    bool RippleMove(std::size_t i, std::int64_t offset)
    {
        // Only a clip with one before it can be refused. The first clip may move by any offset,
        // even to a negative start.
        if (i > 0 && clips[i].start + offset < clips[i - 1].start + clips[i - 1].duration) return false;
        // The cuts go before the clips, since they are compared with the old start of clip i. A
        // cut exactly on that start moves along with the clip.
        for (std::int64_t& cut : cuts)
            if (cut >= clips[i].start) cut += offset;
        // A move to the left can carry a cut past one that stayed: with cuts 10 and 12 and a clip
        // starting at 12, an offset of -4 gives 10 and 8.
        std::stable_sort(cuts.begin(), cuts.end());
        for (std::size_t j = i; j < clips.size(); ++j) clips[j].start += offset;
        return true;
    }

    std::vector<ModelClip> clips;
    // Cut times of the transitions, two frames long and centred.
    std::vector<std::int64_t> cuts;
};

struct Edited {
    Track track{kMediaType_Video, 1};
    TrackModel model;

    Edited(std::int64_t clipCount, std::int64_t clipFrames, std::int64_t gap)
    {
        for (std::int64_t i = 0; i < clipCount; ++i) {
            const std::int64_t start = i * (clipFrames + gap);
            // Source in-points 0, 3, 6 and so on differ from clip to clip, so a mix-up of clips
            // shows in Expect.
            EXPECT_TRUE(track.InsertClip(CreateObjectRef<ClipItem, ClipItem>(OwnerId{1}, kMediaType_Video, 0, F(start),
                                                                              F(clipFrames), F(3 * i), nullptr, nullptr)));
            model.clips.push_back({start, clipFrames, 3 * i});
        }
    }
    ClipItem& At(std::size_t i) { return *hubkit::classref::QueryInterfaceRef<ClipItem>(track.GetTrackItem(std::uint32_t(i))); }

    // One cut the way a carve makes it: split, trim the left piece, close up with the right.
    void RemoveFrameAt(std::int64_t time)
    {
        const std::int64_t i = model.Covering(time);
        if (i < 0) return;
        model.Split(std::size_t(i), time);
        const auto [left, right] = track.Split(F(time));
        ASSERT_TRUE(left && right);
        // A left piece of one frame cannot lose it, so both sides must refuse. The gap below is
        // then 0 and the right piece stays where it is; otherwise the gap is -1.
        EXPECT_EQ(track.TrimEnd(*left, F(-1)), model.TrimEnd(std::size_t(i), -1));
        const std::int64_t gap = model.clips[i].start + model.clips[i].duration - model.clips[i + 1].start;
        EXPECT_EQ(track.RippleMove(*right, F(gap)), model.RippleMove(std::size_t(i) + 1, gap));
        AddTransition(time - 1);
    }
    void AddTransition(std::int64_t cut)
    {
        const InterfaceRef<TransitionItem> item = hubkit::classref::QueryInterfaceRef<TransitionItem>(
            TrackItemFactory::CreateTransitionTrackItem(KerfixTest::StubTransition::Create(), F(2), 0.5f, nullptr));
        item->Place(OwnerId{1}, kMediaType_Video, F(cut));
        track.AddTransition(item, false);
        // A cut equal to an existing one goes after it, which is the order Expect then requires of
        // the track's transitions.
        model.cuts.insert(std::upper_bound(model.cuts.begin(), model.cuts.end(), cut), cut);
    }
    void Expect(const std::string& step)
    {
        // The counts are compared first because the loops below index the track by the model's
        // size. A failed ASSERT leaves only this method, so the caller has to check for it.
        ASSERT_EQ(track.GetTrackItemCount(), model.clips.size()) << step;
        for (std::size_t i = 0; i < model.clips.size(); ++i) {
            const ModelClip& c = model.clips[i];
            const ClipItem& clip = At(i);
            ASSERT_EQ(clip.GetStartTime(), F(c.start)) << step << ", clip " << i;
            ASSERT_EQ(clip.GetEndTime(), F(c.start + c.duration)) << step << ", clip " << i;
            ASSERT_EQ(clip.GetSourceInPoint(), F(c.sourceIn)) << step << ", clip " << i;
            InterfaceRef<ITrackItem> found;
            track.GetTrackItemAt(found, 1, F(c.start), true);
            ASSERT_EQ(found.Get(), static_cast<const ITrackItem*>(&clip)) << step << ", clip " << i;
        }
        ASSERT_EQ(track.GetTransitionCount(), model.cuts.size()) << step;
        for (std::size_t i = 0; i < model.cuts.size(); ++i) {
            const InterfaceRef<ITrackItem> transition = track.GetTransition(std::uint32_t(i));
            // Two frames centred on the cut start one frame before it: a cut at 4 covers frames 3
            // and 4.
            ASSERT_EQ(transition->GetStartTime(), F(model.cuts[i] - 1)) << step << ", transition " << i;
            InterfaceRef<ITrackItem> found;
            track.GetTrackItemAt(found, 1, F(model.cuts[i]), false);
            ASSERT_TRUE(found && found->IsTransition()) << step << ", transition " << i;
            ASSERT_EQ(found->GetStartTime(), F(model.cuts[i] - 1)) << step << ", transition " << i;
        }
    }
};

// Ripple moves in every order give what moving each later clip and transition one by one gives.
TEST(Track, RippleMovesInAnyOrderMatchShiftingEveryLaterClip)
{
    struct Case {
        const char* name;
        int order; // 0 from the start on, 1 from the end back, 2 random
    } cases[] = {{"forward", 0}, {"backward", 1}, {"random", 2}};
    for (const Case& c : cases) {
        // The gaps of 3 in the random case give clips room to move left, so some of the extra
        // moves succeed and others are refused.
        Edited edited(30, 40, c.order == 2 ? 3 : 0);
        std::mt19937 random(99);
        std::vector<std::int64_t> times;
        // These times are not adjusted for frames already removed. In the forward pass the last
        // ones lie beyond the shortened track, and RemoveFrameAt does nothing there.
        for (std::int64_t t = 5; t < 30 * 40 - 60; t += 7) times.push_back(t);
        // Going backward, each ripple also moves the transitions added so far; going forward,
        // those lie before the edit and stay.
        if (c.order == 1) std::reverse(times.begin(), times.end());
        if (c.order == 2) std::shuffle(times.begin(), times.end(), random);
        for (std::size_t k = 0; k < times.size(); ++k) {
            edited.RemoveFrameAt(times[k]);
            if (c.order == 2 && k % 5 == 0) {
                // Now and then a move of some clip by some amount, refused or not.
                const std::size_t i = std::uniform_int_distribution<std::size_t>(0, edited.model.clips.size() - 1)(random);
                const std::int64_t offset = std::uniform_int_distribution<std::int64_t>(-4, 4)(random);
                EXPECT_EQ(edited.track.RippleMove(edited.At(i), F(offset)), edited.model.RippleMove(i, offset));
            }
            edited.Expect(std::string(c.name) + " step " + std::to_string(k));
            // Once the track and the model differ, every later step would fail too, so the first
            // fatal failure ends the test.
            if (HasFatalFailure()) return;
        }
        // A clip placed after the edits goes between the ones it should.
        const std::int64_t end = edited.model.clips.back().start + edited.model.clips.back().duration;
        ASSERT_TRUE(edited.track.InsertClip(CreateObjectRef<ClipItem, ClipItem>(OwnerId{1}, kMediaType_Video, 0, F(end + 2),
                                                                                 F(5), F(0), nullptr, nullptr)));
        edited.model.clips.push_back({end + 2, 5, 0});
        edited.Expect(std::string(c.name) + " after a new clip");
    }
}

} // namespace
