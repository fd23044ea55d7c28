/*
 * Runs the greedy optimizer from end to end on synthetic curves and checks the cuts, the result
 * code and the effect of settings and cancellation. Optimize works in levels of falling minimum
 * spacing, down to 3 frames. A level first takes spikes, then still frames, then any frame of a
 * smoothed copy, and the kind and action stored in a cut show which of these passes made it. Many
 * tests therefore shape the curve so that just one pass can find candidates. The cancellation
 * tests wrap the curve to call back at a chosen read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <Kerfix/ResultCodes.h>

#include "CutOptimisation/GreedySelection.h"
#include "CutOptimisation/ICutOptimizer.h"
#include "LiveObjects.h"
#include "ScopedSetting.h"
#include "SyntheticActionCurves.h"

namespace {

using hubkit::classref::InterfaceRef;
using KerfixTest::MakeActionCurve;
using KerfixTest::ScopedSetting;
using namespace Kerfix;

const tessera::FrameRate k24 = tessera::FrameRate::FromFramesPerSecond(24);

// The value decides which pass can use the curve: below 0.5 its frames are still, above 40 they
// may be spikes, and 1.0 is neither, which leaves the cuts to the transition pass.
std::vector<float> Flat(std::size_t frames, float value)
{
    return std::vector<float>(frames, value);
}

// A curve that calls `onCount` at every GetNumFrames and `onValue` at every GetValue, to act at
// a known point of Optimize.
class ObservedCurve final : public IActionData {
public:
    // Both callbacks must be callable, since invoking an empty std::function throws; a test that
    // needs just one of them passes an empty lambda for the other.
    ObservedCurve(InterfaceRef<IActionData> inner, std::function<void()> onCount, std::function<void()> onValue)
        : inner(std::move(inner)), onCount(std::move(onCount)), onValue(std::move(onValue))
    {
    }
    hubkit::utility::ImmutableString GetUnknownTypeName() const override
    {
        return hubkit::classref::TypeNameOf<ObservedCurve>();
    }
    void* QueryInterface(std::string_view name) override
    {
        return hubkit::classref::QueryAmong(name, {{"Kerfix::IActionData", static_cast<IActionData*>(this)}});
    }
    void Convolve(const std::vector<float>& kernel) override { inner->Convolve(kernel); }
    void ApplyWindowFunction(const WindowFunction& function, std::uint64_t windowSize) override
    {
        inner->ApplyWindowFunction(function, windowSize);
    }
    // The callback runs before the read, so a cancel made in it is already set when the value
    // reaches the optimizer.
    float GetValue(std::int64_t frame) const override
    {
        onValue();
        return inner->GetValue(frame);
    }
    std::int64_t GetNumFrames() const override
    {
        onCount();
        return inner->GetNumFrames();
    }
    void Append(float value) override { inner->Append(value); }
    // The clone is that of the inner curve, without the wrapper, so reads and counts on a smoothed
    // copy fire no callback and do not disturb the tests' counters.
    InterfaceRef<IActionData> Clone() const override { return inner->Clone(); }

private:
    InterfaceRef<IActionData> inner;
    // Calling a std::function is a const operation, which lets the const getters fire these while
    // the counters they change live in the test.
    std::function<void()> onCount;
    std::function<void()> onValue;
};

TEST(CutOptimizerGreedy, AnswersItsQueryNames)
{
    const InterfaceRef<ICutOptimizer> optimizer = CreateCutOptimizerGreedy();
    ASSERT_TRUE(optimizer);
    EXPECT_EQ(optimizer->GetUnknownTypeName().View(), "Kerfix::CutOptimizerGreedy");
    struct Case {
        std::string_view name;
        bool answers;
    } cases[] = {{"Kerfix::CutOptimizerGreedy", true},
                 {"Kerfix::CutOptimizer", true},
                 {"Kerfix::ICutOptimizer", true},
                 {"Kerfix::CutOptimizerEquidistant", false},
                 {"Kerfix::IActionData", false}};
    // A refused name gives a pointer that differs from the optimizer, so comparing the equality
    // with `answers` covers both outcomes in one loop.
    for (const Case& c : cases)
        EXPECT_EQ(optimizer->QueryInterface(c.name) == static_cast<ICutOptimizer*>(optimizer.Get()), c.answers)
            << c.name;
}

TEST(CutOptimizerGreedy, NoChangeGivesNoCuts)
{
    // The curve is still from end to end and offers cuts everywhere, so an empty result can come
    // only from the requested change of 0.
    CutList cuts(2); // emptied first
    EXPECT_EQ(CreateCutOptimizerGreedy()->Optimize(MakeActionCurve(Flat(500, 0.1f)), {}, k24, 0, cuts),
              kResultSuccess);
    EXPECT_TRUE(cuts.empty());
}

TEST(CutOptimizerGreedy, EmptyCurveThrowsAndLeavesTheCuts)
{
    CutList cuts(3);
    // The null curve raises an exception here rather than a failure code, and it must do so before
    // the list is emptied.
    EXPECT_THROW(CreateCutOptimizerGreedy()->Optimize(nullptr, {}, k24, -2, cuts), hubkit::NullPointerException);
    EXPECT_EQ(cuts.size(), 3u);
}

TEST(CutOptimizerGreedy, CancelBeforeOptimizeHasNoEffect)
{
    const InterfaceRef<ICutOptimizer> optimizer = CreateCutOptimizerGreedy();
    optimizer->Cancel();
    CutList cuts;
    EXPECT_EQ(optimizer->Optimize(KerfixTest::MakeRandomActionCurve(3000, 7), {}, k24, -30, cuts), kResultSuccess);
    EXPECT_EQ(cuts.size(), 30u);
}

TEST(CutOptimizerGreedy, CancelDuringOptimizeFailsAndKeepsTheCutsPlaced)
{
    // Cancelled when the still pass of the first level starts: only the spike pass's cuts stay.
    const InterfaceRef<ICutOptimizer> optimizer = CreateCutOptimizerGreedy();
    // The third GetNumFrames call has to be the one that opens the still pass. One call more or
    // less before that point in Optimize would move the cancel to another pass and this number
    // would have to follow.
    int counts = 0;
    const InterfaceRef<IActionData> curve = hubkit::classref::CreateObjectRef<IActionData, ObservedCurve>(
        KerfixTest::MakeRandomActionCurve(20000, 11), [&] {
            if (++counts == 3) optimizer->Cancel();
        },
        [] {});
    CutList cuts;
    EXPECT_EQ(optimizer->Optimize(curve, {}, k24, -2000, cuts), kResultFailure);
    ASSERT_FALSE(cuts.empty());
    EXPECT_LT(cuts.size(), 2000u);
    // The cuts must come back sorted by index even when Optimize is cancelled.
    EXPECT_TRUE(std::is_sorted(cuts.begin(), cuts.end(), [](auto& a, auto& b) { return a.index < b.index; }));
    for (const CutPoint& cut : cuts) {
        EXPECT_EQ(cut.kind, Remove);
        // The kind alone does not tell the passes apart, because still cuts are Remove as well; an
        // action above 40 does.
        EXPECT_GT(cut.action, 40.0f);
    }
}

TEST(CutOptimizerGreedy, CancelAfterTheLastCutStillFails)
{
    // Three spikes in one window and three cuts to make: the cancel comes at the first spike
    // test, the window's walk still places all three, and Optimize reports the cancel.
    std::vector<float> values = Flat(1000, 1.0f);
    for (std::size_t frame : {200, 500, 800}) values[frame] = 100.0f;
    const InterfaceRef<ICutOptimizer> optimizer = CreateCutOptimizerGreedy();
    // Filling the single window reads the 1000 values once, so read 1001 is the first one made by
    // the spike test.
    int reads = 0;
    const InterfaceRef<IActionData> curve = hubkit::classref::CreateObjectRef<IActionData, ObservedCurve>(
        MakeActionCurve(values), [] {}, [&] {
            if (++reads == 1001) optimizer->Cancel();
        });
    CutList cuts;
    EXPECT_EQ(optimizer->Optimize(curve, {}, k24, -3, cuts), kResultFailure);
    // Read 1001 set the cancel, so a higher count shows that the walk went on after it.
    EXPECT_GT(reads, 1001);
    std::vector<std::int64_t> indices;
    for (const CutPoint& cut : cuts) indices.push_back(cut.index);
    EXPECT_EQ(indices, (std::vector<std::int64_t>{200, 500, 800}));
}

TEST(CutOptimizerGreedy, PlacesExactlyTheRequestedCuts)
{
    // Every cut is one frame, sorted, at least 3 frames from its neighbours and the ends, and
    // its kind tells which pass placed it: plain cuts on still frames or spikes of the curve,
    // transition cuts on the smoothed curve.
    struct Case {
        std::int64_t frames;
        std::int64_t delta;
    } cases[] = {{20000, -3}, {14400, -1440}, {14400, 700}, {2500, -400}};
    for (const Case& c : cases) {
        const InterfaceRef<IActionData> curve = KerfixTest::MakeRandomActionCurve(c.frames, 3);
        const InterfaceRef<IActionData> smooth = curve->Clone();
        // Repeats the smoothing of Optimize with the same sigma, because the action of a
        // transition cut is compared for exact equality below.
        smooth->Convolve(MakeGaussianKernel(2.0f));
        CutList cuts;
        EXPECT_EQ(CreateCutOptimizerGreedy()->Optimize(curve, {}, k24, c.delta, cuts), kResultSuccess) << c.frames;
        ASSERT_EQ(static_cast<std::int64_t>(cuts.size()), std::abs(c.delta)) << c.frames;
        const bool inserting = c.delta > 0;
        // Starting at 0 makes the first check measure the distance to the start of the curve; the
        // check after the loop does the same for its end.
        std::int64_t previous = 0;
        for (const CutPoint& cut : cuts) {
            EXPECT_GE(cut.index - previous, 3) << c.frames;
            previous = cut.index;
            EXPECT_EQ(cut.time, tessera::TickTime(cut.index, k24));
            EXPECT_EQ(cut.duration, tessera::TickTime(1, k24));
            EXPECT_EQ(cut.score, 0.0f);
            EXPECT_NE(curve->GetValue(cut.index), FLT_MAX) << cut.index;
            if (cut.kind == (inserting ? Insert : Remove)) {
                EXPECT_EQ(cut.action, curve->GetValue(cut.index));
                // With no setting in place the spike pass runs for removals alone, so a plain
                // insertion has to be a still frame.
                EXPECT_TRUE(cut.action < 0.5f || (!inserting && cut.action > 40.0f)) << cut.action;
                EXPECT_EQ(cut.transitionDuration, tessera::TickTime());
            } else {
                EXPECT_EQ(cut.kind, inserting ? InsertWithTransition : RemoveWithTransition);
                EXPECT_EQ(cut.action, smooth->GetValue(cut.index));
                EXPECT_NE(cut.action, FLT_MAX);
                EXPECT_EQ(cut.transitionDuration, tessera::TickTime(4, k24)); // 0.2 s is 4.8 frames
            }
        }
        EXPECT_GE(c.frames - previous, 3) << c.frames;
    }
}

TEST(CutOptimizerGreedy, UnreachableRequestFailsAfterTheLowestSpacing)
{
    // Removing 60 of 100 frames: levels 5, 4 and 3 run and fill the curve until no frame is 3
    // away from every cut and both ends, then Optimize gives up with what it placed.
    const InterfaceRef<IActionData> curve = KerfixTest::MakeRandomActionCurve(100, 5);
    CutList cuts;
    EXPECT_EQ(CreateCutOptimizerGreedy()->Optimize(curve, {}, k24, -60, cuts), kResultFailure);
    ASSERT_FALSE(cuts.empty());
    EXPECT_LT(cuts.size(), 60u);
    // The gaps include the stretch before the first cut and the one after the last, since the ends
    // keep their distance like cuts.
    std::vector<std::int64_t> gaps{cuts.front().index};
    for (std::size_t i = 1; i < cuts.size(); ++i) gaps.push_back(cuts[i].index - cuts[i - 1].index);
    gaps.push_back(100 - cuts.back().index);
    for (std::int64_t gap : gaps) {
        EXPECT_GE(gap, 3);
        // In a gap of 6 the middle frame is 3 away from both sides, so level 3 would have cut
        // there. A gap above 5 means that a level was left out or ended early.
        EXPECT_LE(gap, 5);
    }
    // Level 5 alone leaves no gap below 5.
    EXPECT_NE(std::find(gaps.begin(), gaps.end(), 3), gaps.end());
}

TEST(CutOptimizerGreedy, SpikePassFollowsDirectionAndSetting)
{
    // One spike of 100 at frame 1000 on a curve of 1.0: neither still nor spiky elsewhere, so
    // the spike pass alone makes a plain cut.
    struct Case {
        std::int64_t delta;
        // Without an entry the direction decides: the spike pass runs for removals and not for
        // insertions. An entry overrides this in both directions, and just the exact text "true"
        // turns the pass on; other case, spaces or an empty text turn it off.
        std::optional<std::string> entry;
        bool spikeCut;
    } cases[] = {
        {-20, std::nullopt, true}, {20, std::nullopt, false}, {-20, "true", true},  {20, "true", true},
        {-20, "True", false},      {-20, "1", false},         {-20, " true", false}, {-20, "true ", false},
        {-20, "", false},          {20, "false", false},
    };
    std::vector<float> values = Flat(2000, 1.0f);
    values[1000] = 100.0f;
    const InterfaceRef<IActionData> curve = MakeActionCurve(values);
    for (const Case& c : cases) {
        // Has to be in place before the optimizer is created and run, and is declared inside the
        // loop so that it lasts for one case.
        ScopedSetting setting("Vel.Fitspan.EditCutPoints", c.entry);
        const std::string label = std::to_string(c.delta) + " with " + c.entry.value_or("no entry");
        CutList cuts;
        EXPECT_EQ(CreateCutOptimizerGreedy()->Optimize(curve, {}, k24, c.delta, cuts), kResultSuccess) << label;
        // The total stays 20 whether or not the spike is used: the transition pass supplies the
        // other 19 cuts, or all 20.
        EXPECT_EQ(cuts.size(), 20u) << label;
        const std::uint32_t plainKind = c.delta > 0 ? Insert : Remove;
        std::vector<std::int64_t> plain;
        for (const CutPoint& cut : cuts)
            if (cut.kind == plainKind) plain.push_back(cut.index);
        EXPECT_EQ(plain, c.spikeCut ? std::vector<std::int64_t>{1000} : std::vector<std::int64_t>{}) << label;
    }
}

TEST(CutOptimizerGreedy, TransitionLengthFollowsRateAndSettings)
{
    // The expected length is the smaller of maxTime times fps, truncated to whole frames, and the
    // frame entry, and at least 0. Missing entries count as 0.2 s and 4 frames, so at 10 fps 0.2 s
    // gives 2 frames, and at 30 fps 0.1 s gives 3 although 10 are allowed. Text that does not
    // start as a number gives 0 frames.
    struct Case {
        std::int64_t fps;
        std::optional<std::string> maxTime;
        std::optional<std::string> frames;
        std::int64_t delta;
        std::int64_t expected;
    } cases[] = {
        {30, std::nullopt, std::nullopt, -10, 4}, // 0.2 s is 6 frames, 4 is less
        {10, std::nullopt, std::nullopt, -10, 2},
        {30, std::nullopt, std::nullopt, 10, 4},
        {30, "0", std::nullopt, -10, 0},          // still a transition kind
        {30, "1", "10", -10, 10},
        {30, "0.1", "10", -10, 3},
        {30, "1e300", "7", -10, 7},               // saturates instead of overflowing
        {30, "nan", std::nullopt, -10, 0},
        {30, "-1", std::nullopt, -10, 0},         // negative lengths clamp at 0
        {30, std::nullopt, "-3", -10, 0},
        {30, std::nullopt, "2x", -10, 2},         // digits up to the first other character
        {30, std::nullopt, "x2", -10, 0},
        {30, std::nullopt, "+2", -10, 0},
        {30, std::nullopt, "99999999999999999999", -10, 0}, // out of range
    };
    // A curve without still frames or spikes: every cut comes from the transition pass.
    const InterfaceRef<IActionData> curve = MakeActionCurve(Flat(1000, 1.0f));
    for (const Case& c : cases) {
        ScopedSetting maxTime("Vel.Fitspan.MaxTransitionTime", c.maxTime);
        ScopedSetting frames("Vel.Fitspan.NumTransitionFrames", c.frames);
        const std::string label = std::to_string(c.fps) + " fps, " + c.maxTime.value_or("-") + " s, " +
                                  c.frames.value_or("-") + " frames";
        const tessera::FrameRate rate = tessera::FrameRate::FromFramesPerSecond(c.fps);
        CutList cuts;
        EXPECT_EQ(CreateCutOptimizerGreedy()->Optimize(curve, {}, rate, c.delta, cuts), kResultSuccess) << label;
        // A transition of length 0 still leaves the number of cuts and their kind as they are, so
        // a bad setting must not cost cuts.
        ASSERT_EQ(cuts.size(), 10u) << label;
        for (const CutPoint& cut : cuts) {
            EXPECT_EQ(cut.kind, c.delta > 0 ? InsertWithTransition : RemoveWithTransition) << label;
            EXPECT_EQ(cut.transitionDuration, tessera::TickTime(c.expected, rate)) << label;
        }
    }
}

TEST(CutOptimizerGreedy, UnusableFramesAreNeverCut)
{
    // Usable frames only at 100-199, a still frame at 500 and a spike at 700, all amid FLT_MAX.
    // The smoothed curve is FLT_MAX within 7 frames of any unusable frame, so transition cuts
    // stay in 107-192; the spike's neighbours are unusable, so it is no spike.
    std::vector<float> values = Flat(1000, FLT_MAX);
    std::fill(values.begin() + 100, values.begin() + 200, 1.0f);
    values[500] = 0.1f;
    values[700] = 100.0f;
    CutList cuts;
    // The request cannot be met: 107-192 holds 86 frames, which at a spacing of 3 take at most 29
    // cuts, and frame 500 adds one more, far from 50.
    EXPECT_EQ(CreateCutOptimizerGreedy()->Optimize(MakeActionCurve(values), {}, k24, -50, cuts), kResultFailure);
    ASSERT_FALSE(cuts.empty());
    // The cuts are sorted, so the still frame comes last. It is cut although its neighbours are
    // unusable, as the still pass looks at the frame's own value.
    EXPECT_EQ(cuts[cuts.size() - 1].index, 500);
    EXPECT_EQ(cuts[cuts.size() - 1].kind, Remove);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        EXPECT_EQ(cuts[i].kind, RemoveWithTransition);
        EXPECT_GE(cuts[i].index, 107);
        EXPECT_LE(cuts[i].index, 192);
    }
}

TEST(CutOptimizerGreedy, ExcludedRangesGetNoCut)
{
    // Still frames at 500-799 draw the cuts unless they are excluded.
    std::vector<float> values = Flat(2000, 1.0f);
    std::fill(values.begin() + 500, values.begin() + 800, 0.1f);
    const InterfaceRef<IActionData> curve = MakeActionCurve(values);
    // With 500-649 excluded, 150 still frames remain. A change of 1 percent gives a spacing of 8,
    // so the still pass cuts 650, 658 and so on to 794, which is 19 cuts; the 20th has to come
    // from the transition pass, outside the stretch.
    struct Case {
        FrameRangeList excluded;
        std::size_t inside;
    } cases[] = {{{}, 20}, {{{500, 300}}, 0}, {{{1500, 10}, {500, 150}, {650, 150}}, 0}, {{{500, 150}}, 19}};
    for (const Case& c : cases) {
        CutList cuts;
        EXPECT_EQ(CreateCutOptimizerGreedy()->Optimize(curve, c.excluded, k24, -20, cuts), kResultSuccess);
        EXPECT_EQ(std::count_if(cuts.begin(), cuts.end(),
                                [](const CutPoint& cut) { return cut.index >= 500 && cut.index < 800; }),
                  static_cast<std::ptrdiff_t>(c.inside));
        for (const CutPoint& cut : cuts)
            for (const auto& [first, length] : c.excluded)
                EXPECT_FALSE(cut.index >= first && cut.index < first + length) << cut.index;
    }
}

TEST(CutOptimizerGreedy, LeavesTheCurveAndNoObjectsBehind)
{
    // Counted before the inner block opens and again after it closes, when the references held by
    // the test are gone, so an object still alive then was kept by the optimizer.
    const std::size_t before = KerfixTest::LiveObjectCount();
    {
        const InterfaceRef<IActionData> curve = KerfixTest::MakeRandomActionCurve(5000, 9);
        // Taken before Optimize runs, so that smoothing the caller's curve in place instead of a
        // copy would show up as a difference.
        const InterfaceRef<IActionData> copy = curve->Clone();
        CutList cuts;
        EXPECT_EQ(CreateCutOptimizerGreedy()->Optimize(curve, {}, k24, -500, cuts), kResultSuccess);
        for (std::int64_t f = 0; f < curve->GetNumFrames(); ++f) ASSERT_EQ(curve->GetValue(f), copy->GetValue(f)) << f;
    }
    EXPECT_EQ(KerfixTest::LiveObjectCount(), before) << KerfixTest::LiveObjectNames();
}

} // namespace
