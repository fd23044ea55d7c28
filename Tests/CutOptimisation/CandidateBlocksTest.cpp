/*
 * Checks the sorted blocks that stand for the frames of overlapping windows. Layout must come
 * first: it fixes the windows and blocks for a length, after which a window's bounds lead to a
 * range of blocks and each block to its sorted candidates. A candidate pairs a value with its
 * frame. The tests rebuild every block with std::stable_sort and compare, then lay one object out
 * for several lengths and check that each frame is counted once, however many windows share it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CutOptimisation/CandidateBlocks.h"
#include "CutOptimisation/GreedySelection.h"
#include "SyntheticActionCurves.h"

namespace {

using hubkit::classref::InterfaceRef;
using KerfixTest::MakeActionCurve;
using namespace Kerfix;

constexpr std::int32_t kWindow = 10000;
constexpr std::int32_t kStep = 2000;

// Values drawn from `pool`, so that equal values, both zeros and the extremes meet in one block.
std::vector<float> Draw(const std::vector<float>& pool, std::size_t frames, std::uint32_t seed)
{
    // The fixed seed makes each run draw the same values. The pool must not be empty, since its
    // size minus one is the upper limit of the pick, which is inclusive.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::vector<float> values(frames);
    for (float& value : values) value = pool[pick(random)];
    return values;
}

TEST(CandidateBlocks, BlocksAreStableSortsOfTheirFrames)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // A pool of 500 for 23456 frames makes repeated values certain, so even the noise case tests
    // how ties are ordered.
    std::vector<float> noise(500);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> anyValue(-1e6f, 1e6f);
    for (float& value : noise) value = anyValue(random);
    const std::vector<float> signs = {0.0f, -0.0f, 1.0f, -1.0f, tiny, -tiny, FLT_MAX, -FLT_MAX, inf, -inf, 0.5f, -0.5f};
    std::vector<float> withNan = signs;
    withNan.push_back(nan);

    struct Case {
        const char* name;
        std::vector<float> values;
    } cases[] = {
        {"noise over many windows", Draw(noise, 23456, 1)},
        {"zeros of both signs, extremes and ties", Draw(signs, 12345, 2)},
        {"a NaN, which no order places", Draw(withNan, 4321, 3)},
        {"one short window", Draw(signs, 777, 4)},
    };
    // The third order sorts by value like the first, but is a function of its own, so the blocks
    // must also sort by a comparison they were not given by name.
    const struct {
        const char* name;
        CandidateOrder order;
    } orders[] = {
        {"ascending", ByActionAscending},
        {"descending", ByActionDescending},
        {"any other", [](const Candidate& a, const Candidate& b) { return a.first < b.first; }},
    };
    for (const Case& c : cases) {
        for (const auto& [orderName, order] : orders) {
            CandidateBlocks blocks(MakeActionCurve(c.values), order, kWindow, kStep);
            blocks.Layout(static_cast<std::int64_t>(c.values.size()));
            const std::string where = std::string(c.name) + ", " + orderName;
            // The blocks of every window together are exactly its frames.
            for (std::int64_t k = 0; k < blocks.GetNumWindows(); ++k) {
                const auto [lo, hi] = blocks.GetWindowBounds(k);
                const auto [first, end] = blocks.GetBlocksOf(lo, hi);
                // The frame at which the next block has to begin. Blocks are expected side by side
                // and in order, so each one moves it on by its size.
                std::int64_t next = lo;
                for (std::size_t b = first; b < end; ++b) {
                    const std::span<const Candidate> sorted = blocks.GetSorted(b);
                    std::vector<Candidate> expected;
                    for (std::size_t i = 0; i < sorted.size(); ++i)
                        expected.emplace_back(c.values[static_cast<std::size_t>(next) + i], next + std::int64_t(i));
                    // Candidates go in by rising frame, so a stable sort leaves equal values in
                    // frame order, under the descending order too. With 0.0 at frame 3 and -0.0 at
                    // frame 4, frame 3 stays first.
                    std::stable_sort(expected.begin(), expected.end(), order);
                    ASSERT_EQ(sorted.size(), expected.size()) << where << ", block " << b;
                    for (std::size_t i = 0; i < sorted.size(); ++i) {
                        // Frames tell equal values apart; NaN is compared by its bits.
                        ASSERT_EQ(sorted[i].second, expected[i].second) << where << ", block " << b << " at " << i;
                        // Bits also keep the two zeros apart, which == would not.
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(sorted[i].first),
                                  std::bit_cast<std::uint32_t>(expected[i].first))
                            << where << ", block " << b << " at " << i;
                    }
                    next += static_cast<std::int64_t>(sorted.size());
                }
                // Ending exactly at hi rules out a gap, an overlap or a block reaching past the
                // window.
                EXPECT_EQ(next, hi) << where << ", window " << k;
            }
        }
    }
}

TEST(CandidateBlocks, LayoutFollowsTheLength)
{
    // Laid out again for another length, the windows and their blocks are those of that length.
    CandidateBlocks blocks(MakeActionCurve(std::vector<float>(20000, 1.0f)), ByActionAscending, kWindow, kStep);
    // The lengths shrink, grow again and end at zero, so leftovers of an earlier layout would
    // show. In these cases the number of windows is the length divided by the step, rounded down,
    // but at least one: 9000 / 2000 gives 4, while 1500 and 0 give 1.
    struct Case {
        std::int64_t frames;
        std::int64_t windows;
        std::pair<std::int32_t, std::int32_t> lastWindow;
    } cases[] = {{20000, 10, {15000, 20000}}, {1500, 1, {0, 1500}}, {9000, 4, {3000, 9000}}, {0, 1, {0, 0}}};
    for (const Case& c : cases) {
        blocks.Layout(c.frames);
        EXPECT_EQ(blocks.GetNumWindows(), c.windows) << c.frames;
        EXPECT_EQ(blocks.GetWindowBounds(c.windows - 1), c.lastWindow) << c.frames;
        std::int64_t covered = 0;
        for (std::size_t b = 0; b < blocks.GetNumBlocks(); ++b) {
            const std::span<const Candidate> sorted = blocks.GetSorted(b);
            // After the step from 20000 to 1500 frames, a block kept from the longer layout would
            // hold frames that no longer exist.
            for (const Candidate& candidate : sorted) EXPECT_LT(candidate.second, c.frames) << c.frames;
            covered += static_cast<std::int64_t>(sorted.size());
        }
        // The windows overlap, yet the block sizes add up to the plain length, so a block is
        // shared between windows and not stored again for each.
        EXPECT_EQ(covered, c.frames);
    }
}

} // namespace
