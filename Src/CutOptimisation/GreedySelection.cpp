#include "CutOptimisation/GreedySelection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <Kerfix/TuningKeys.h>

namespace Kerfix {

using hubkit::classref::InterfaceRef;

namespace {

constexpr float kDefaultMaxDeviation = float(*kMaxDeviationKey.defaultValue);
constexpr std::int64_t kDefaultSpacingCap = 8;
constexpr std::int64_t kConfiguredSpacingCap = 99;
constexpr std::int64_t kLeastSpacing = 5;

// One flag per frame of the curve. Cuts outside the curve need none: such a cut is never
// nearer to a frame of the curve than the end of the curve on its side.
using FrameFlags = hubkit::allocator::Vector<std::uint8_t>;

FrameFlags MarkExcluded(const FrameRangeList& excluded, std::int64_t numFrames)
{
    FrameFlags flags(static_cast<std::size_t>(numFrames), 0);
    for (const auto& [first, length] : excluded) {
        if (length <= 0 || first >= numFrames) continue;
        const std::int64_t begin = std::max<std::int64_t>(first, 0);
        const std::int64_t end = first > numFrames - length ? numFrames : first + length;
        if (begin < end) std::fill(flags.begin() + begin, flags.begin() + end, 1);
    }
    return flags;
}

FrameFlags MarkCuts(const CutList& cuts, std::int64_t numFrames)
{
    FrameFlags flags(static_cast<std::size_t>(numFrames), 0);
    for (const CutPoint& cut : cuts)
        if (cut.index >= 0 && cut.index < numFrames) flags[static_cast<std::size_t>(cut.index)] = 1;
    return flags;
}

// No end of the curve and no cut closer than `minSpacing` frames. Only the frames within that
// distance are looked at, never the whole list of cuts.
bool KeepsSpacing(const FrameFlags& cutAt, std::int64_t frame, std::int64_t minSpacing)
{
    const auto numFrames = static_cast<std::int64_t>(cutAt.size());
    if (std::min(frame, numFrames - frame) < minSpacing) return false;
    // Both ends are at least minSpacing away, so the neighbourhood lies inside the curve.
    for (std::int64_t p = frame - minSpacing + 1; p < frame + minSpacing; ++p)
        if (cutAt[static_cast<std::size_t>(p)]) return false;
    return true;
}

template <bool (*Order)(const Candidate&, const Candidate&)> struct Inlined {
    bool operator()(const Candidate& a, const Candidate& b) const { return Order(a, b); }
};

struct Selection {
    const FrameRangeList& excluded;
    std::int64_t count;
    const CandidateValueTest& valueTest;
    const CandidateFrameTest& frameTest;
    const CutFactory& factory;
    std::int64_t minSpacing;
    CutList& cuts;
    const std::atomic<bool>& cancelled;
};

// A block's sorted candidates. Every candidate before `head` was examined by an earlier window
// and skipped or cut; with the cuts only growing, the same tests would skip it again, so later
// windows go on from `head`.
struct Run {
    const Candidate* begin = nullptr;
    const Candidate* head = nullptr;
    const Candidate* end = nullptr;
};

// A window's candidates are the stable merge of its blocks (on equal values the earlier block
// first); for any strict weak order that is the order of a stable sort of the whole window.
template <typename Compare>
std::int64_t SelectInWindows(const Selection& s, CandidateBlocks& candidates, const Compare& compare)
{
    const InterfaceRef<IActionData>& curve = candidates.GetCurve();
    const std::int64_t numFrames = curve->GetNumFrames();
    candidates.Layout(numFrames);
    const std::int64_t chunks = candidates.GetNumWindows();

    std::int64_t total = 0;
    for (std::int64_t k = 0; k < chunks; ++k) {
        if (s.cancelled.load(std::memory_order_relaxed)) break;
        const auto [lo, hi] = candidates.GetWindowBounds(k);
        total += hi - lo;
    }

    const float density = static_cast<float>(s.count) / static_cast<float>(total);
    float quota = 0.0f;
    std::int64_t added = 0;
    const FrameFlags isExcluded = MarkExcluded(s.excluded, numFrames);
    FrameFlags cutAt = MarkCuts(s.cuts, numFrames);

    // Each block's run, set up when a window first needs the block; the runs of the window at hand.
    hubkit::allocator::Vector<Run> blockRuns(candidates.GetNumBlocks());
    std::span<Run> runs;
    // The run whose head compares first; `fromStart` compares the runs' first candidates instead.
    const auto firstAmong = [&runs, &compare](bool fromStart) {
        Run* best = nullptr;
        Candidate bestCandidate;
        for (Run& run : runs) {
            const Candidate* at = fromStart ? run.begin : run.head;
            if (at == run.end) continue;
            // A copy of the best so far, so that comparing does not wait for loading it.
            const bool better = !best || compare(*at, bestCandidate);
            best = better ? &run : best;
            bestCandidate = better ? *at : bestCandidate;
        }
        return best;
    };

    for (std::int64_t k = 0; k < chunks; ++k) {
        if (s.cancelled.load(std::memory_order_relaxed) || added == s.count) break;
        const auto [lo, hi] = candidates.GetWindowBounds(k);
        // Unspent quota, and overshoot below zero, carry over to the next window.
        quota += static_cast<float>(hi - lo) * density;

        const auto [first, end] = candidates.GetBlocksOf(lo, hi);
        for (std::size_t b = first; b < end; ++b) {
            if (blockRuns[b].begin) continue;
            const std::span<const Candidate> sorted = candidates.GetSorted(b);
            blockRuns[b] = {sorted.data(), sorted.data(), sorted.data() + sorted.size()};
        }
        runs = std::span<Run>(blockRuns.data() + first, end - first);

        // Quota and count are tested after a candidate is examined, so every window examines
        // at least its best candidate. With the quota already spent that is all it examines; when
        // an earlier window examined it, it is skipped again.
        if (quota <= 0.0f) {
            const Run* best = firstAmong(true);
            if (best && best->head != best->begin) continue;
        }
        while (Run* run = firstAmong(false)) {
            const Candidate& candidate = *run->head;
            if (!s.valueTest(candidate)) break;
            ++run->head;
            const std::int64_t f = candidate.second;
            if (candidate.first != kUnusableAction && !isExcluded[static_cast<std::size_t>(f)] &&
                s.frameTest(candidate, curve) && KeepsSpacing(cutAt, f, s.minSpacing)) {
                s.cuts.push_back(s.factory(candidate));
                cutAt[static_cast<std::size_t>(f)] = 1;
                ++added;
                quota -= 1.0f;
            }
            if (quota <= 0.0f || added == s.count) break;
        }
    }
    return added;
}

} // namespace

std::int64_t ComputeMinCutSpacing(float lengthRatio)
{
    float maxDeviation = kDefaultMaxDeviation;
    std::int64_t cap = kDefaultSpacingCap;
    hubkit::debug::DebugDatabase& settings = hubkit::debug::DebugDatabase::Instance();
    if (settings.HasEntry(Kerfix::kMaxDeviationKey.name)) {
        maxDeviation = static_cast<float>(std::strtod(settings.GetEntry(Kerfix::kMaxDeviationKey.name).c_str(), nullptr));
        cap = kConfiguredSpacingCap;
    }
    const float q = 1.0f / (std::fabs(1.0f - lengthRatio) * std::max(maxDeviation, 1.0f)) + 0.5f;
    // No change to make, or a spacing beyond any curve.
    if (!(q < 2147483648.0f)) return kLeastSpacing;
    const std::int64_t r = static_cast<std::int32_t>(q);
    return std::max(std::min(r, cap), kLeastSpacing);
}

std::vector<float> MakeGaussianKernel(float sigma)
{
    const auto r = static_cast<std::size_t>(3.5f * sigma + 0.5f);
    const float pi = std::acos(-1.0f);
    const float c = 1.0f / std::sqrt(2.0f * pi * sigma * sigma);
    std::vector<float> taps(2 * r + 1);
    float sum = 0.0f;
    for (std::size_t i = 1; i <= r; ++i) {
        const float w = std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma)) * c;
        taps[r - i] = w;
        taps[r + i] = w;
        sum += w;
    }
    taps[r] = c;
    const float total = 2.0f * sum + c;
    for (float& tap : taps) tap /= total;
    return taps;
}

std::int64_t SelectCuts(const InterfaceRef<IActionData>& curve, const FrameRangeList& excluded, std::int64_t count,
                        const CandidateOrder& order, const CandidateValueTest& valueTest,
                        const CandidateFrameTest& frameTest, const CutFactory& factory, std::int32_t window,
                        std::int32_t step, std::int64_t minSpacing, CutList& cuts, const std::atomic<bool>& cancelled)
{
    CandidateBlocks candidates(curve, order, window, step);
    return SelectCuts(candidates, excluded, count, valueTest, frameTest, factory, minSpacing, cuts, cancelled);
}

std::int64_t SelectCuts(CandidateBlocks& candidates, const FrameRangeList& excluded, std::int64_t count,
                        const CandidateValueTest& valueTest, const CandidateFrameTest& frameTest,
                        const CutFactory& factory, std::int64_t minSpacing, CutList& cuts,
                        const std::atomic<bool>& cancelled)
{
    if (count <= 0) return 0;
    const Selection selection{excluded, count, valueTest, frameTest, factory, minSpacing, cuts, cancelled};
    // The optimizer's own orders are compared inline: the merge of the blocks compares a few
    // times for every candidate examined.
    switch (candidates.GetKnownOrder()) {
    case CandidateBlocks::KnownOrder::ByActionAscending:
        return SelectInWindows(selection, candidates, Inlined<ByActionAscending>());
    case CandidateBlocks::KnownOrder::ByActionDescending:
        return SelectInWindows(selection, candidates, Inlined<ByActionDescending>());
    case CandidateBlocks::KnownOrder::Other:
        break;
    }
    const CandidateOrder& order = candidates.GetOrder();
    return SelectInWindows(selection, candidates,
                           [&order](const Candidate& a, const Candidate& b) { return order(a, b); });
}

bool ByActionDescending(const Candidate& a, const Candidate& b)
{
    return a.first > b.first;
}

bool ByActionAscending(const Candidate& a, const Candidate& b)
{
    return a.first < b.first;
}

bool IsActionAbove(const Candidate& candidate, float threshold)
{
    return candidate.first > threshold;
}

bool IsActionBelow(const Candidate& candidate, float threshold)
{
    return candidate.first < threshold;
}

bool AcceptAnyValue(const Candidate&)
{
    return true;
}

bool IsActionSpike(const Candidate& candidate, const InterfaceRef<IActionData>& curve)
{
    const double half = 0.5 * static_cast<double>(candidate.first);
    return half >= static_cast<double>(curve->GetValue(candidate.second - 2)) &&
           half >= static_cast<double>(curve->GetValue(candidate.second + 2));
}

bool AcceptAnyFrame(const Candidate&, const InterfaceRef<IActionData>&)
{
    return true;
}

CutPoint MakeCutPoint(const Candidate& candidate, const tessera::FrameRate& rate, CutKind kind,
                      tessera::TickTime transitionDuration)
{
    CutPoint cut;
    cut.kind = kind;
    cut.transitionDuration = transitionDuration;
    cut.index = candidate.second;
    cut.time = tessera::TickTime(candidate.second, rate);
    cut.action = candidate.first;
    cut.duration = tessera::TickTime(1, rate);
    cut.score = 0.0f;
    return cut;
}

bool ByIndexAscending(const CutPoint& a, const CutPoint& b)
{
    return a.index < b.index;
}

} // namespace Kerfix
