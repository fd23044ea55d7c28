// The candidates of one curve for the window-by-window cut selection, in the order in which the
// selection tries them. The windows overlap; cut at every window edge, the frames fall into
// blocks that each window covers whole or not at all. A block is read and stably sorted when a
// window first needs it and stays sorted for every later selection given the same blocks, so a
// frame is sorted once however many windows and spacing levels look at it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include <hubkit.h>

#include "ActionCurves/IActionData.h"

namespace Kerfix {

// (action value, frame index) of one frame of a window.
using Candidate = std::pair<float, std::int64_t>;

// Strict weak order; the candidate that compares first is tried first.
using CandidateOrder = std::function<bool(const Candidate&, const Candidate&)>;

class CandidateBlocks {
public:
    // The orders the blocks recognise; they sort those by a radix sort of the values, which
    // gives what a stable sort by the order gives, in time proportional to the block's length.
    enum class KnownOrder { ByActionAscending, ByActionDescending, Other };

    // Windows `window` frames wide, one every `step` frames, over `curve`, tried in `order`.
    // Nothing is read until Layout.
    CandidateBlocks(hubkit::classref::InterfaceRef<IActionData> curve, CandidateOrder order, std::int32_t window,
                    std::int32_t step);

    const hubkit::classref::InterfaceRef<IActionData>& GetCurve() const { return curve; }
    const CandidateOrder& GetOrder() const { return order; }
    KnownOrder GetKnownOrder() const { return knownOrder; }

    // Lays the windows over the first `numFrames` frames of the curve. The blocks sorted so far
    // are kept when the length is the one laid out before.
    void Layout(std::int64_t numFrames);

    std::int64_t GetNumWindows() const;
    // First frame and end of window k.
    std::pair<std::int32_t, std::int32_t> GetWindowBounds(std::int64_t k) const;
    std::size_t GetNumBlocks() const { return edges.empty() ? 0 : edges.size() - 1; }
    // The blocks [first, end) that make up the frames [lo, hi) of a window.
    std::pair<std::size_t, std::size_t> GetBlocksOf(std::int32_t lo, std::int32_t hi) const;

    // Block b's candidates, in increasing frame order stably sorted by the order.
    std::span<const Candidate> GetSorted(std::size_t b);

private:
    // False, leaving `block` as it is, when a value has no place in the order (NaN).
    bool SortByValue(std::span<Candidate> block);

    hubkit::classref::InterfaceRef<IActionData> curve;
    CandidateOrder order;
    KnownOrder knownOrder;
    std::int32_t window;
    std::int32_t step;
    std::int64_t numFrames = -1;
    // Every window's first frame and end, sorted, distinct.
    hubkit::allocator::Vector<std::int64_t> edges;
    // The frames from edges.front() to edges.back(), block after block.
    hubkit::allocator::Vector<Candidate> candidates;
    hubkit::allocator::Vector<std::uint8_t> sorted;
    // Scratch of SortByValue, as long as the longest block.
    hubkit::allocator::Vector<std::uint32_t> keys, keysSwap, positions, positionsSwap;
    hubkit::allocator::Vector<Candidate> reordered;
};

} // namespace Kerfix
