// Building blocks of the greedy cut optimizer: the minimum spacing between cuts, the smoothing
// kernel, the window-by-window selection and the callbacks that parameterise it. Indices are
// analysis frames of the curve.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <hubkit.h>
#include <tessera.h>

#include "ActionCurves/IActionData.h"
#include "CutOptimisation/CandidateBlocks.h"
#include "CutOptimisation/CutPoint.h"
#include "CutOptimisation/ICutOptimizer.h"

namespace Kerfix {

// Admits candidates by value. The first rejected candidate ends the window, so the test must
// agree with the order.
using CandidateValueTest = std::function<bool(const Candidate&)>;
// May look at the curve around the candidate; a rejected candidate is only skipped.
using CandidateFrameTest = std::function<bool(const Candidate&, const hubkit::classref::InterfaceRef<IActionData>&)>;
using CutFactory = std::function<CutPoint(const Candidate&)>;

// Minimum distance in frames between cuts (and from either end of the curve) when the curve's
// length is scaled by `lengthRatio` (0.9 removes 10 %). Between 5 and 8, or up to 99 when
// "Vel.Fitspan.MaxDeviation" is set; 5 when there is nothing to change.
std::int64_t ComputeMinCutSpacing(float lengthRatio);

// Normalised Gaussian of 2 * trunc(3.5 sigma + 0.5) + 1 taps; 15 taps for sigma 2.
std::vector<float> MakeGaussianKernel(float sigma);

// Appends up to `count` cuts, chosen window by window (`window` frames wide, one every `step`
// frames) so that each window gets a share proportional to its length. In each window the
// candidates are tried in `order` (ties in frame order) until `valueTest` rejects one or the
// share is spent. A candidate is skipped when it is unusable (FLT_MAX), excluded, rejected by
// `frameTest`, or closer than `minSpacing` to either end or to any cut already in `cuts`.
// Checks `cancelled` before each window. Returns the number of cuts appended. Works in time
// nearly proportional to the curve's length, with a few bytes per frame of scratch memory.
// The tests must give the same answer for the same candidate: a candidate that one window
// examined and skipped is not examined again by the windows after it, as it would be skipped.
std::int64_t SelectCuts(const hubkit::classref::InterfaceRef<IActionData>& curve, const FrameRangeList& excluded,
                        std::int64_t count, const CandidateOrder& order, const CandidateValueTest& valueTest,
                        const CandidateFrameTest& frameTest, const CutFactory& factory, std::int32_t window,
                        std::int32_t step, std::int64_t minSpacing, CutList& cuts, const std::atomic<bool>& cancelled);
// The same over the curve, order and windows of `candidates`, keeping their sorted blocks for
// the next selection from them.
std::int64_t SelectCuts(CandidateBlocks& candidates, const FrameRangeList& excluded, std::int64_t count,
                        const CandidateValueTest& valueTest, const CandidateFrameTest& frameTest,
                        const CutFactory& factory, std::int64_t minSpacing, CutList& cuts,
                        const std::atomic<bool>& cancelled);

bool ByActionDescending(const Candidate& a, const Candidate& b);
bool ByActionAscending(const Candidate& a, const Candidate& b);
bool IsActionAbove(const Candidate& candidate, float threshold);
bool IsActionBelow(const Candidate& candidate, float threshold);
bool AcceptAnyValue(const Candidate& candidate);
// True when the candidate is at least twice the value two frames before and two frames after
// (ends clamped); false for NaN.
bool IsActionSpike(const Candidate& candidate, const hubkit::classref::InterfaceRef<IActionData>& curve);
bool AcceptAnyFrame(const Candidate& candidate, const hubkit::classref::InterfaceRef<IActionData>& curve);
// A one-frame cut at the candidate's frame of `rate`.
CutPoint MakeCutPoint(const Candidate& candidate, const tessera::FrameRate& rate, CutKind kind,
                      tessera::TickTime transitionDuration);
bool ByIndexAscending(const CutPoint& a, const CutPoint& b);

} // namespace Kerfix
