/*
 * Checks the building blocks of the greedy optimizer one by one: spacing, smoothing kernel, value
 * and frame tests, cut construction and SelectCuts itself. SelectCuts slides overlapping windows
 * over a curve, orders the frames of a window by action and places cuts until the window's share
 * of the requested count is spent. Small curves pin down its rules by hand. Larger random ones
 * compare it with NaiveSelectCuts, a direct form of the same definition, and finally rebuild the
 * whole run of Optimize from single passes. The placement order is part of what is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <Kerfix/ResultCodes.h>

#include "CutOptimisation/GreedySelection.h"
#include "ScopedSetting.h"
#include "SyntheticActionCurves.h"

namespace {

using hubkit::classref::InterfaceRef;
using KerfixTest::MakeActionCurve;
using KerfixTest::ScopedSetting;
using namespace Kerfix;
using std::placeholders::_1;

// Must stay above kPlainCut: objects in one file are initialised in order, and std::bind copies
// the rate when kPlainCut is built.
const tessera::FrameRate kRate = tessera::FrameRate::FromFramesPerSecond(24);
// Window k is centred on kStep * (k + 1) and reaches kWindow / 2 to both sides, clipped to the
// curve. The frame numbers and quotas expected in the tests below are derived from these two sizes
// and change with them.
constexpr std::int32_t kWindow = 10000;
constexpr std::int32_t kStep = 2000;

const CutFactory kPlainCut = std::bind(MakeCutPoint, _1, kRate, Remove, tessera::TickTime());
// This threshold and the one for still frames must equal those of Optimize, whose result is
// compared with passes built from them.
const CandidateValueTest kSpikeValue = std::bind(IsActionAbove, _1, 40.0f);
const CandidateValueTest kStillValue = std::bind(IsActionBelow, _1, 0.5f);

// Keeps the order in which the cuts were placed, so a comparison also notices cuts that are right
// but found in another order.
std::vector<std::int64_t> Indices(const CutList& cuts)
{
    std::vector<std::int64_t> indices;
    for (const CutPoint& cut : cuts) indices.push_back(cut.index);
    return indices;
}

// A pass over `curve` with the standard windows and no cancellation.
std::int64_t Select(const InterfaceRef<IActionData>& curve, std::int64_t count, std::int64_t spacing, CutList& cuts,
                    const CandidateOrder& order = ByActionAscending, const CandidateValueTest& valueTest = AcceptAnyValue,
                    const CandidateFrameTest& frameTest = AcceptAnyFrame, const FrameRangeList& excluded = {})
{
    const std::atomic<bool> cancelled{false};
    return SelectCuts(curve, excluded, count, order, valueTest, frameTest, kPlainCut, kWindow, kStep, spacing, cuts,
                      cancelled);
}

// The selection exactly as defined: every window read and stably sorted on its own, the
// spacing test scanning every cut placed so far and the exclusion test every range. The
// reference for the sorted blocks and frame flags of SelectCuts.
std::int64_t NaiveSelectCuts(const InterfaceRef<IActionData>& curve, const FrameRangeList& excluded,
                             std::int64_t count, const CandidateOrder& order, const CandidateValueTest& valueTest,
                             const CandidateFrameTest& frameTest, const CutFactory& factory, std::int64_t minSpacing,
                             CutList& cuts)
{
    if (count == 0) return 0;
    const std::int64_t n = curve->GetNumFrames();
    // Rounding down drops no frames: the last centre is less than one step from the end, and half
    // a window is longer than a step. A curve shorter than a step would get no window at all,
    // hence the minimum of 1.
    std::int64_t chunks = n / kStep;
    if (chunks == 0) chunks = 1;
    const std::int32_t half = kWindow / 2;
    std::vector<std::pair<std::int32_t, std::int32_t>> windows;
    for (std::int64_t k = 0; k < chunks; ++k) {
        const std::int32_t c = kStep * static_cast<std::int32_t>(k + 1);
        // On 10000 frames the first centre is 2000 and gives [0, 7000), and the last is 10000 and
        // gives [5000, 10000).
        windows.emplace_back(std::max(c - half, 0), std::min(c + half, static_cast<std::int32_t>(n)));
    }
    std::int64_t total = 0;
    // Overlapping frames count once for each window that holds them, so the quotas of the windows
    // add up to the requested count. For 10000 frames the total is 37000, and 100 cuts give the
    // first window 7000 * 100 / 37000 = 18.92.
    for (const auto& [lo, hi] : windows) total += hi - lo;
    const float density = static_cast<float>(count) / static_cast<float>(total);
    // Carried from window to window and not reset, so a window that overshoots leaves less for the
    // next and one that finds too little leaves more. It is a float, and its rounding decides when
    // it has reached 0, so another type could move cuts.
    float quota = 0.0f;
    std::int64_t added = 0;
    for (const auto& [lo, hi] : windows) {
        if (added == count) return added;
        quota += static_cast<float>(hi - lo) * density;
        std::vector<Candidate> candidates;
        for (std::int64_t f = lo; f < hi; ++f) candidates.emplace_back(curve->GetValue(f), f);
        // Must be stable: frames of equal action stay in frame order, which fixes the result on
        // flat curves.
        std::stable_sort(candidates.begin(), candidates.end(), order);
        for (const Candidate& c : candidates) {
            // Ends the walk instead of skipping, which is right only while the order puts the
            // accepted values first: descending for spikes, ascending for still frames.
            if (!valueTest(c)) break;
            const std::int64_t f = c.second;
            // A range covers its first frame up to, but not including, first plus length, so a
            // length of 0 or less excludes nothing.
            const bool isExcluded = std::any_of(excluded.begin(), excluded.end(), [f](const auto& range) {
                return range.first <= f && f < range.first + range.second;
            });
            if (c.first != FLT_MAX && !isExcluded && frameTest(c, curve)) {
                // The ends act like cuts at frame 0 and at frame n. With 100 frames and a spacing
                // of 5, frame 95 is 5 away from the end and allowed, while 96 is not.
                std::int64_t d = std::min(f, n - f);
                // Includes the cuts that were in the list on entry, which is how a later pass
                // keeps its distance from an earlier one.
                for (const CutPoint& p : cuts) d = std::min<std::int64_t>(d, std::abs(p.index - f));
                if (d >= minSpacing) {
                    cuts.push_back(factory(c));
                    ++added;
                    quota -= 1.0f;
                }
            }
            // Tested after the candidate and also when it was rejected, so a window entered with
            // its quota spent still examines exactly one candidate. Moving the test to the top of
            // the loop would change the cuts.
            if (quota <= 0.0f || added == count) break;
        }
    }
    return added;
}

TEST(GreedySelection, MinCutSpacingFollowsTheChangeAndTheSetting)
{
    // NaN compares false with everything and has no defined conversion to an integer, so it has to
    // end at the lower limit of 5.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The spacing follows 1 / (change * divisor) + 0.5, truncated, with a divisor of 1.8 when
    // there is no entry. It is at least 5 and at most 8, or at most 99 with an entry. A change of
    // 0.02 gives 1 / 0.036 + 0.5 = 28, capped at 8; a change of 0.15 gives 4, raised to 5.
    struct Case {
        float lengthRatio;
        std::optional<std::string> maxDeviation;
        std::int64_t spacing;
    } cases[] = {
        {0.9f, std::nullopt, 6},   // 1 / 0.18 + 0.5, truncated
        {0.98f, std::nullopt, 8},  // capped
        {0.85f, std::nullopt, 5},  // raised
        {1.1f, std::nullopt, 6},   // lengthening spaces like shortening
        {1.0f, std::nullopt, 5},   // nothing to change
        {nan, std::nullopt, 5},
        {0.9f, "1", 10},
        {0.98f, "1", 50},          // the entry lifts the cap to 99
        {0.999f, "1", 99},
        {1.0f, "1", 5},
        {0.9f, "0.5", 10},         // divisors below 1 count as 1
        {0.9f, "junk", 10},        // parses as 0, still lifts the cap
        {0.5f, "1", 5},
    };
    for (const Case& c : cases) {
        ScopedSetting setting("Vel.Fitspan.MaxDeviation", c.maxDeviation);
        EXPECT_EQ(ComputeMinCutSpacing(c.lengthRatio), c.spacing)
            << c.lengthRatio << " with " << c.maxDeviation.value_or("no entry");
    }
}

TEST(GreedySelection, GaussianKernelIsNormalisedAndSymmetric)
{
    // The tap counts equal 2 * r + 1 with r = 3 * sigma + 1, truncated: sigma 2 gives r = 7 and 15
    // taps, sigma 0.5 gives r = 2 and 5 taps.
    struct Case {
        float sigma;
        std::size_t taps;
    } cases[] = {{2.0f, 15}, {1.0f, 9}, {0.5f, 5}};
    for (const Case& c : cases) {
        const std::vector<float> kernel = MakeGaussianKernel(c.sigma);
        ASSERT_EQ(kernel.size(), c.taps) << c.sigma;
        const std::size_t r = c.taps / 2;
        // Sums the bell curve before normalisation. Its centre is exp(0) = 1, so after
        // normalisation the middle tap must be 1 / reference.
        double reference = 0.0;
        for (std::size_t i = 0; i < c.taps; ++i) {
            const double x = static_cast<double>(i) - static_cast<double>(r);
            reference += std::exp(-x * x / (2.0 * c.sigma * c.sigma));
        }
        EXPECT_NEAR(std::accumulate(kernel.begin(), kernel.end(), 0.0), 1.0, 1e-6) << c.sigma;
        EXPECT_NEAR(kernel[r], 1.0 / reference, 1e-6) << c.sigma;
        for (std::size_t i = 1; i <= r; ++i) {
            EXPECT_EQ(kernel[r - i], kernel[r + i]) << c.sigma << " tap " << i;
            EXPECT_LT(kernel[r + i], kernel[r + i - 1]) << c.sigma << " tap " << i;
        }
    }
}

TEST(GreedySelection, WindowsShareTheCountByLength)
{
    // On a flat curve each window takes its frames in order, every third one (spacing 3), so
    // each window's cuts form one run whose start shows the window's first frame and whose
    // length shows its quota.
    struct Run {
        std::int64_t first;
        std::int64_t count;
    };
    struct Case {
        std::uint64_t frames;
        std::int64_t count;
        // A run that begins at frame 0 shows as 3, as 0 to 2 are too near the start. On 6000
        // frames the first two windows both begin at 0, so the second goes on at 57 where the
        // first stopped and their 18 + 18 cuts form one run.
        std::vector<Run> runs;
    } cases[] = {
        // Windows [0, 7000), [0, 9000), [1000, 10000), [3000, 10000), [5000, 10000) with
        // quotas 18.92, 24.32, 24.32, 18.92, 13.51; overshoot carries over.
        {10000, 100, {{3, 19}, {60, 25}, {1000, 24}, {3000, 19}, {5000, 13}}},
        {1500, 10, {{3, 10}}}, // shorter than one step: a single window
        // Quotas of exactly 18, 18 and 15: a quota spent to exactly 0 ends the window.
        {6000, 51, {{3, 36}, {1000, 15}}},
    };
    for (const Case& c : cases) {
        CutList cuts;
        EXPECT_EQ(Select(CreateActionData(c.frames), c.count, 3, cuts), c.count) << c.frames;
        std::vector<std::int64_t> expected;
        for (const Run& run : c.runs)
            for (std::int64_t i = 0; i < run.count; ++i) expected.push_back(run.first + 3 * i);
        EXPECT_EQ(Indices(cuts), expected) << c.frames;
    }
}

TEST(GreedySelection, EveryWindowExaminesItsBestCandidate)
{
    // 20000 frames and 3 cuts: each window's quota is far below one cut. The first window's
    // walk goes on past the skipped ends; later windows with quota spent still try their best
    // candidate, and the selection stops at the count.
    CutList cuts;
    // The windows add up to 87000 frames, so the first has a quota of 0.24. It passes 0 to 2, cuts
    // frame 3 and drops to -0.76. The second rises to -0.45, tries frame 0 once and stops. The
    // third and fourth also start below 0, but their best candidates, 1000 and 3000, are free and
    // get cut.
    EXPECT_EQ(Select(CreateActionData(20000), 3, 3, cuts), 3);
    EXPECT_EQ(Indices(cuts), (std::vector<std::int64_t>{3, 1000, 3000}));
}

TEST(GreedySelection, SpikeNeedsTwiceTheValueTwoFramesAway)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // Frames not listed are 0, so a side without an entry is no obstacle. A read beyond either
        // end returns the end frame, which makes a spike at the very end impossible for a positive
        // value: it would have to be twice itself.
        std::vector<std::pair<std::int64_t, float>> values; // on a curve of 20 zeros
        std::int64_t frame;
        bool spike;
    } cases[] = {
        {{{8, 20.0f}, {10, 50.0f}, {12, 25.0f}}, 10, true}, // 25 >= 25
        {{{8, 20.0f}, {10, 50.0f}, {12, 26.0f}}, 10, false},
        {{{8, 26.0f}, {10, 50.0f}, {12, 20.0f}}, 10, false},
        {{{9, 90.0f}, {10, 50.0f}, {11, 90.0f}}, 10, true}, // direct neighbours do not count
        {{{0, 5.0f}, {1, 10.0f}, {3, 5.0f}}, 1, true},       // frame -1 reads frame 0
        {{{0, 10.0f}}, 0, false},                           // frame -2 reads the frame itself
        {{{17, 5.0f}, {19, 10.0f}}, 19, false},
        {{{10, nan}}, 10, false},
        {{{8, nan}, {10, 50.0f}}, 10, false},
    };
    for (const Case& c : cases) {
        std::vector<float> values(20, 0.0f);
        for (const auto& [frame, value] : c.values) values[static_cast<std::size_t>(frame)] = value;
        const InterfaceRef<IActionData> curve = MakeActionCurve(values);
        EXPECT_EQ(IsActionSpike({curve->GetValue(c.frame), c.frame}, curve), c.spike) << "frame " << c.frame;
    }
}

TEST(GreedySelection, PassesSkipWhatTheyMustNotCut)
{
    struct Case {
        const char* name;
        float base;
        std::vector<std::pair<std::int64_t, float>> values; // on a curve of 100 frames of `base`
        CandidateOrder order;
        CandidateValueTest valueTest;
        CandidateFrameTest frameTest;
        std::vector<std::int64_t> indices;
    } cases[] = {
        {"still threshold is strict", 0.5f, {{40, 0.4999f}}, ByActionAscending, kStillValue, AcceptAnyFrame, {40}},
        {"spike threshold is strict",
         0.0f,
         {{30, 40.0f}, {60, 40.001f}},
         ByActionDescending,
         kSpikeValue,
         IsActionSpike,
         {60}},
        {"unusable frames sort first as spikes and are skipped",
         0.0f,
         {{20, FLT_MAX}, {50, FLT_MAX}, {80, 100.0f}},
         ByActionDescending,
         kSpikeValue,
         IsActionSpike,
         {80}},
        {"unusable frames are skipped when any value is taken",
         FLT_MAX,
         {{20, 3.0f}, {50, 2.0f}, {80, 1.0f}},
         ByActionAscending,
         AcceptAnyValue,
         AcceptAnyFrame,
         {80, 50, 20}},
    };
    for (const Case& c : cases) {
        std::vector<float> values(100, c.base);
        for (const auto& [frame, value] : c.values) values[static_cast<std::size_t>(frame)] = value;
        CutList cuts;
        // One window holds the 100 frames with a quota of 10, more than a row can place, so the
        // walk ends at a failed value test or runs out of candidates, never at the quota. The
        // count returned is left aside.
        Select(MakeActionCurve(values), 10, 5, cuts, c.order, c.valueTest, c.frameTest);
        EXPECT_EQ(Indices(cuts), c.indices) << c.name;
    }
}

TEST(GreedySelection, EndsAndExcludedRangesStayFree)
{
    struct Case {
        const char* name;
        // The count of 100 cannot be met, so the curve is filled as far as the rules allow. In the
        // second case 12 lies in the range 10-14 and the next cut moves to 15; 40-64 is blocked by
        // two overlapping ranges, so 39 is followed by 65, and the empty range at 89 does not stop
        // a cut there.
        std::int64_t spacing;
        FrameRangeList excluded;
        std::vector<std::int64_t> indices;
    } cases[] = {
        {"spacing 5 keeps frames 0-4 and 96-99 free", 5, {}, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75,
                                                               80, 85, 90, 95}},
        {"ranges in any order, overlapping or empty",
         3,
         {{40, 10}, {10, 5}, {12, 1}, {45, 20}, {89, 0}},
         {3, 6, 9, 15, 18, 21, 24, 27, 30, 33, 36, 39, 65, 68, 71, 74, 77, 80, 83, 86, 89, 92, 95}},
    };
    for (const Case& c : cases) {
        CutList cuts;
        Select(CreateActionData(100), 100, c.spacing, cuts, ByActionAscending, AcceptAnyValue, AcceptAnyFrame,
               c.excluded);
        EXPECT_EQ(Indices(cuts), c.indices) << c.name;
    }
}

TEST(GreedySelection, CancelStopsBeforeTheNextWindow)
{
    const InterfaceRef<IActionData> curve = CreateActionData(10000);
    // Already set on entry, so not even the first window may start.
    std::atomic<bool> cancelled{true};
    CutList cuts;
    EXPECT_EQ(SelectCuts(curve, {}, 100, ByActionAscending, AcceptAnyValue, AcceptAnyFrame, kPlainCut, kWindow, kStep,
                         3, cuts, cancelled),
              0);
    EXPECT_TRUE(cuts.empty());

    // Cancelled while the first window is walked: that window finishes, no other starts.
    cancelled = false;
    // Sets the flag at the first candidate that reaches the frame test, well before the window's
    // quota is spent.
    const CandidateFrameTest cancelling = [&cancelled](const Candidate&, const InterfaceRef<IActionData>&) {
        cancelled = true;
        return true;
    };
    EXPECT_EQ(SelectCuts(curve, {}, 100, ByActionAscending, AcceptAnyValue, cancelling, kPlainCut, kWindow, kStep, 3,
                         cuts, cancelled),
              19);
    EXPECT_EQ(cuts.size(), 19u);
    // The first window's quota of 18.92 takes 19 cuts from frame 3 in steps of 3, and 3 + 3 * 18
    // is 57.
    EXPECT_EQ(cuts.back().index, 57);
}

TEST(GreedySelection, CutPointsDescribeOneFrame)
{
    const tessera::FrameRate rate = tessera::FrameRate::FromFramesPerSecond(30);
    const CutPoint cut = MakeCutPoint({2.5f, 42}, rate, InsertWithTransition, tessera::TickTime(4, rate));
    EXPECT_EQ(cut.kind, InsertWithTransition);
    EXPECT_EQ(cut.transitionDuration, tessera::TickTime(4, rate));
    EXPECT_EQ(cut.index, 42);
    EXPECT_EQ(cut.time, tessera::TickTime(42, rate));
    EXPECT_EQ(cut.action, 2.5f);
    EXPECT_EQ(cut.duration, tessera::TickTime(1, rate));
    EXPECT_EQ(cut.score, 0.0f);
}

// Compares position by position, so the order counts. The size check leaves this helper at once on
// a mismatch, which keeps the loop from reading past the shorter list; the calling test goes on.
void ExpectSameCuts(const CutList& actual, const CutList& expected, const std::string& where)
{
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].index, expected[i].index) << where << " cut " << i;
        EXPECT_EQ(actual[i].kind, expected[i].kind) << where << " cut " << i;
        EXPECT_EQ(actual[i].action, expected[i].action) << where << " cut " << i;
        EXPECT_EQ(actual[i].transitionDuration, expected[i].transitionDuration) << where << " cut " << i;
    }
}

TEST(GreedySelection, FewCutsPerWindowMatchTheNaiveDefinition)
{
    // Far fewer cuts than windows: most windows start with their quota spent and examine only
    // their best candidate, often one an earlier window already examined. On noise the next
    // best lies far from it, so trying that one instead would place other cuts.
    std::mt19937 random(7);
    // The standard fixes the numbers of mt19937 but not how this distribution uses them, so the
    // curves may differ between libraries. That does no harm, as both selections work on the same
    // curve.
    std::uniform_real_distribution<float> noise(0.0f, 100.0f);
    struct Case {
        std::int64_t frames;
        std::int64_t count;
        std::int64_t spacing;
    } cases[] = {{20000, 3, 3}, {30011, 7, 5}, {30011, 20, 5}, {60000, 12, 8}};
    for (const Case& c : cases) {
        std::vector<float> values(static_cast<std::size_t>(c.frames));
        for (float& value : values) value = noise(random);
        const InterfaceRef<IActionData> curve = MakeActionCurve(values);
        // Wrapping both functions in CandidateOrder gives the list a single element type to
        // deduce.
        for (const CandidateOrder& order : {CandidateOrder(ByActionAscending), CandidateOrder(ByActionDescending)}) {
            CutList fast, naive;
            EXPECT_EQ(Select(curve, c.count, c.spacing, fast, order),
                      NaiveSelectCuts(curve, {}, c.count, order, AcceptAnyValue, AcceptAnyFrame, kPlainCut, c.spacing,
                                      naive))
                << c.frames;
            EXPECT_EQ(Indices(fast), Indices(naive)) << c.frames << " frames, " << c.count << " cuts";
        }
    }
}

TEST(GreedySelection, MatchesTheNaiveDefinition)
{
    // Random curves with still stretches, spikes and unusable frames, random exclusions, and
    // all passes at every spacing level as Optimize runs them: the cuts must be the same, in
    // the same order, as with the scans, and Optimize must give the same cuts sorted.
    const tessera::TickTime transition(4, kRate);
    const CutFactory transitionCut = std::bind(MakeCutPoint, _1, kRate, RemoveWithTransition, transition);
    std::mt19937 random(20240611);
    struct Case {
        // 1999, 2000 and 2001 lie around one step, where the number of windows is rounded. On 7
        // frames just 3 and 4 are far enough from both ends, and they exclude each other, so a
        // single cut fits at most.
        std::int64_t frames;
        double removed;
    } cases[] = {{7, 0.3}, {1999, 0.1}, {2000, 0.15}, {2001, 0.02}, {12345, 0.1}, {12345, 0.4}, {30011, 0.18}};
    for (const Case& c : cases) {
        const InterfaceRef<IActionData> curve = KerfixTest::MakeRandomActionCurve(c.frames, random());
        const InterfaceRef<IActionData> smooth = curve->Clone();
        smooth->Convolve(MakeGaussianKernel(2.0f));
        FrameRangeList excluded;
        std::uniform_int_distribution<std::int64_t> start(-10, c.frames);
        // Negative and zero lengths and starts before the curve are drawn on purpose, as such
        // ranges must be tolerated.
        std::uniform_int_distribution<std::int64_t> length(-2, 400);
        for (int i = 0; i < 6; ++i) excluded.emplace_back(start(random), length(random));

        // The extra 1 keeps the request above 0 after truncation: 0.3 of 7 frames is 2.1,
        // truncated to 2, and gives a change of -3.
        const std::int64_t frameDelta = -static_cast<std::int64_t>(c.removed * static_cast<double>(c.frames)) - 1;
        const std::atomic<bool> cancelled{false};

        // Cuts given beforehand, some outside the curve, count like the ones placed.
        CutList fastFromGiven, naiveFromGiven;
        // The four outer positions block nothing that the ends do not block already at a spacing
        // of 4. They are there because SelectCuts keeps flags per frame and must cope with cuts
        // that have no frame on the curve.
        for (std::int64_t index : {std::int64_t{-3}, std::int64_t{-1}, c.frames / 3, c.frames, c.frames + 2}) {
            fastFromGiven.push_back(MakeCutPoint({0.0f, index}, kRate, Remove, tessera::TickTime()));
            naiveFromGiven.push_back(fastFromGiven.back());
        }
        EXPECT_EQ(SelectCuts(smooth, excluded, -frameDelta, ByActionAscending, AcceptAnyValue, AcceptAnyFrame,
                             kPlainCut, kWindow, kStep, 4, fastFromGiven, cancelled),
                  NaiveSelectCuts(smooth, excluded, -frameDelta, ByActionAscending, AcceptAnyValue, AcceptAnyFrame,
                                  kPlainCut, 4, naiveFromGiven));
        ExpectSameCuts(fastFromGiven, naiveFromGiven, std::to_string(c.frames) + " frames, cuts given");

        CutList fast, naive;
        std::int64_t remaining = -frameDelta;
        std::int64_t spacing =
            ComputeMinCutSpacing(static_cast<float>(frameDelta) / static_cast<float>(c.frames) + 1.0f);
        for (; remaining > 0 && spacing >= 3; --spacing) {
            // Runs one pass with both selections on their own lists and takes the result off
            // `remaining`. The lists grow over the levels, so a difference in one pass would also
            // shift the later ones; comparing after each pass shows where it began.
            const auto pass = [&](const InterfaceRef<IActionData>& from, const CandidateOrder& order,
                                  const CandidateValueTest& valueTest, const CandidateFrameTest& frameTest,
                                  const CutFactory& factory) {
                const std::int64_t added = SelectCuts(from, excluded, remaining, order, valueTest, frameTest, factory,
                                                      kWindow, kStep, spacing, fast, cancelled);
                EXPECT_EQ(NaiveSelectCuts(from, excluded, remaining, order, valueTest, frameTest, factory, spacing,
                                          naive),
                          added);
                ExpectSameCuts(fast, naive, std::to_string(c.frames) + " frames, spacing " + std::to_string(spacing));
                remaining -= added;
            };
            // The order of the three passes matters, because cuts placed by one block the frames
            // around them for the next. Once the request is met, the passes left in a level are
            // called with a count of 0 and add nothing.
            pass(curve, ByActionDescending, kSpikeValue, IsActionSpike, kPlainCut);
            pass(curve, ByActionAscending, kStillValue, AcceptAnyFrame, kPlainCut);
            pass(smooth, ByActionAscending, AcceptAnyValue, AcceptAnyFrame, transitionCut);
        }

        CutList optimized;
        const std::uint32_t result = CreateCutOptimizerGreedy()->Optimize(curve, excluded, kRate, frameDelta, optimized);
        // A request that is still open after the level with spacing 3 is a failure, but the cuts
        // placed until then are returned and compared all the same.
        EXPECT_EQ(result, remaining == 0 ? kResultSuccess : kResultFailure) << c.frames;
        // Optimize returns its cuts sorted, while the naive list is in placement order. Cuts are
        // at least 3 frames apart, so no two share an index and the sorted order is unique.
        std::sort(naive.begin(), naive.end(), ByIndexAscending);
        ExpectSameCuts(optimized, naive, std::to_string(c.frames) + " frames, Optimize");
    }
}

} // namespace
