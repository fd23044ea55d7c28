/*
 * Finds stretches of low action: a copy of the curve is smoothed with a running median, then
 * scanned once for runs below the threshold, and those long enough are returned as (first frame,
 * count).
 */
#include "Pipeline/StillRuns.h"

#include <algorithm>
#include <vector>

namespace Kerfix {

namespace {

// Outvotes spikes of up to two frames: 0, 0, 9, 9, 0 sorts to 0, 0, 0, 9, 9, median 0.
constexpr std::uint64_t kMedianWindow = 5;
constexpr float kStillThreshold = 1.5f;

float MedianOfWindow(const std::vector<float>& window)
{
    std::vector<float> sorted = window;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

} // namespace

FrameRangeList FindStillRuns(const hubkit::classref::InterfaceRef<IActionData>& curve, std::int64_t minFrames)
{
    hubkit::classref::InterfaceRef<IActionData> smoothed = curve->Clone();
    smoothed->ApplyWindowFunction(&MedianOfWindow, kMedianWindow);

    FrameRangeList runs;
    const std::int64_t n = smoothed->GetNumFrames();
    bool inRun = false;
    std::int64_t runStart = 0;
    for (std::int64_t f = 0; f < n; ++f) {
        // A NaN compares false and so ends a run.
        const bool still = kStillThreshold > smoothed->GetValue(f);
        if (still && !inRun) {
            inRun = true;
            runStart = f;
        } else if (!still && inRun) {
            inRun = false;
            if (f - runStart >= minFrames) runs.emplace_back(runStart, f - runStart);
        }
    }
    if (inRun && n - runStart > minFrames) runs.emplace_back(runStart, n - runStart);
    return runs;
}

} // namespace Kerfix
