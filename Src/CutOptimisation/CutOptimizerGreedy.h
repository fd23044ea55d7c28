// Places the cuts where they are least visible: window by window along the span, first on
// isolated spikes of the action curve (optional), then on nearly still frames, then on the
// quietest frames of a smoothed copy of the curve, where each cut gets a short transition.
// When not all cuts fit, the minimum spacing between cuts is relaxed frame by frame down to 3.
// Settings are read from the host configuration at every Optimize.
#pragma once

#include <atomic>

#include "CutOptimisation/CutOptimizer.h"

namespace Kerfix {

class CutOptimizerGreedy final : public CutOptimizer {
public:
    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;
    hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference() override;

    // kResultFailure when not all cuts fit or when cancelled; the cuts placed stay, sorted.
    // An empty curve reference raises the null-pointer exception and leaves `cuts` untouched.
    std::uint32_t Optimize(const hubkit::classref::InterfaceRef<IActionData>& action, const FrameRangeList& excluded,
                           const tessera::FrameRate& rate, std::int64_t frameDelta, CutList& cuts) override;
    void Cancel() override;

private:
    std::atomic<bool> cancelled{false};
};

} // namespace Kerfix
