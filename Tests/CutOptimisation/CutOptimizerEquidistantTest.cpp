/*
 * Checks evenly spaced cutting through ICutOptimizer: where cuts fall, their kind, and when the
 * caller's list is replaced. A test gets an optimizer from its factory function, passes a curve,
 * excluded ranges, a rate and a signed frame change, then reads the CutList back. The sign chooses
 * Remove or Insert, the magnitude is the number of cuts. The later tests cover name queries, a
 * strategy that reports not implemented, and which kinds insert.
 */
#include <gtest/gtest.h>

#include <Kerfix/ResultCodes.h>

#include "CutOptimisation/ICutOptimizer.h"

namespace {

using hubkit::classref::InterfaceRef;
using namespace Kerfix;

const tessera::FrameRate kRate(2540160000);

TEST(CutOptimizerEquidistant, SpreadsOneFrameCutsEvenly)
{
    // With n cuts over F frames, cut i (from 1) is expected at i * F / (n + 1), truncated. On 3
    // frames, 5 cuts fall at 0.5, 1, 1.5, 2 and 2.5, so indices may repeat. A curve of 0 frames
    // still gets its cuts, at 0.
    struct Case {
        std::uint64_t frames;
        std::int64_t delta;
        std::vector<std::int64_t> indices;
        std::uint32_t kind;
    } cases[] = {
        {100, -3, {25, 50, 75}, Remove},
        {10, 4, {2, 4, 6, 8}, Insert},
        {3, -5, {0, 1, 1, 2, 2}, Remove},
        {0, -2, {0, 0}, Remove},
        {50, 0, {}, Remove},
    };
    for (const Case& c : cases) {
        InterfaceRef<ICutOptimizer> optimizer = CreateCutOptimizerEquidistant();
        CutList cuts(2); // emptied first
        EXPECT_EQ(optimizer->Optimize(CreateActionData(c.frames), {}, kRate, c.delta, cuts), kResultSuccess);
        ASSERT_EQ(cuts.size(), c.indices.size());
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            EXPECT_EQ(cuts[i].index, c.indices[i]);
            EXPECT_EQ(cuts[i].kind, c.kind);
            EXPECT_EQ(cuts[i].time, tessera::TickTime(c.indices[i], kRate));
            EXPECT_EQ(cuts[i].duration, tessera::TickTime(1, kRate));
            EXPECT_EQ(cuts[i].transitionDuration, tessera::TickTime());
            EXPECT_EQ(cuts[i].action, 0.0f);
            EXPECT_EQ(cuts[i].score, 0.0f);
        }
    }
}

TEST(CutOptimizerEquidistant, SpreadsTheCutsOverTheFramesOutsideTheExcludedRanges)
{
    // Ranges are pairs of first frame and length. The even spread runs over the free frames and is
    // mapped back: with 5-14 excluded from 20 frames, 10 are free, and free frames 2, 5 and 7 are
    // frames 2, 15 and 17.
    struct Case {
        std::uint64_t frames;
        FrameRangeList excluded;
        std::int64_t delta;
        std::vector<std::int64_t> indices;
        std::uint32_t result;
    } cases[] = {
        {100, {{0, 50}}, -4, {60, 70, 80, 90}, kResultSuccess},
        {20, {{5, 10}, {8, 4}}, 3, {2, 15, 17}, kResultSuccess},
        {10, {{-5, 8}, {200, 5}}, -1, {6}, kResultSuccess},
        {10, {{0, 10}}, -1, {}, kResultFailure},
        {10, {{20, 5}, {3, 0}}, -1, {5}, kResultSuccess}, // nothing of the curve excluded
    };
    for (const Case& c : cases) {
        CutList cuts;
        EXPECT_EQ(CreateCutOptimizerEquidistant()->Optimize(CreateActionData(c.frames), c.excluded, kRate, c.delta, cuts),
                  c.result);
        std::vector<std::int64_t> indices;
        for (const CutPoint& cut : cuts) indices.push_back(cut.index);
        EXPECT_EQ(indices, c.indices) << c.frames << " frames, delta " << c.delta;
    }
}

TEST(CutOptimizerEquidistant, EmptyCurveFailsAndLeavesTheCuts)
{
    // The list must survive a null curve, so the curve has to be checked before the list is
    // emptied.
    CutList cuts(3);
    EXPECT_EQ(CreateCutOptimizerEquidistant()->Optimize(nullptr, {}, kRate, -2, cuts), kResultFailure);
    EXPECT_EQ(cuts.size(), 3u);
}

TEST(CutOptimizerEquidistant, CancelBeforeOptimizeHasNoEffect)
{
    InterfaceRef<ICutOptimizer> optimizer = CreateCutOptimizerEquidistant();
    // A cancel given while nothing runs must not carry over into the next Optimize.
    optimizer->Cancel();
    CutList cuts;
    EXPECT_EQ(optimizer->Optimize(CreateActionData(100), {}, kRate, -3, cuts), kResultSuccess);
    EXPECT_EQ(cuts.size(), 3u);
}

TEST(CutOptimizer, BaseStrategyIsNotImplementedAndTouchesNothing)
{
    InterfaceRef<ICutOptimizer> optimizer = CreateCutOptimizerEnergyMinimization();
    CutList cuts(2);
    cuts[0].index = 42;
    EXPECT_EQ(optimizer->Optimize(CreateActionData(10), {}, kRate, -3, cuts), kResultNotImplemented);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0].index, 42);
    optimizer->Cancel();
}

TEST(CutOptimizer, QueryNames)
{
    struct Case {
        InterfaceRef<ICutOptimizer> optimizer;
        std::string_view name;
    } cases[] = {
        {CreateCutOptimizerEquidistant(), "Kerfix::CutOptimizerEquidistant"},
        {CreateCutOptimizerEnergyMinimization(), "Kerfix::CutOptimizerEnergyMinimization"},
    };
    for (const Case& c : cases) {
        // The void pointer must hold the ICutOptimizer address for a caller to cast it back to
        // that type.
        hubkit::classref::UnknownBase* object = c.optimizer.Get();
        for (std::string_view name : {c.name, std::string_view("Kerfix::CutOptimizer"), std::string_view("Kerfix::ICutOptimizer")})
            EXPECT_EQ(object->QueryInterface(name), static_cast<void*>(c.optimizer.Get())) << name;
        EXPECT_EQ(object->QueryInterface("Kerfix::CutOptimizerGreedy"), nullptr);
    }
}

TEST(CutPoint, OnlyKindsTwoAndFourInsert)
{
    const std::pair<std::uint32_t, bool> cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}};
    for (const auto& [kind, inserts] : cases) EXPECT_EQ(IsInsertion(kind), inserts) << kind;
    const CutPoint blank;
    EXPECT_EQ(blank.kind, 0u);
    EXPECT_EQ(blank.index, 0);
    EXPECT_EQ(blank.time, tessera::TickTime());
}

} // namespace
