// Spreads the cuts evenly over the span; for sequences without video, whose curve carries no
// information. Never places a transition; with ranges excluded, spreads the cuts evenly over
// the frames outside them.
#pragma once

#include <atomic>

#include "CutOptimisation/CutOptimizer.h"

namespace Kerfix {

class CutOptimizerEquidistant final : public CutOptimizer {
public:
    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;
    hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference() override;

    // kResultFailure for an empty curve reference or when every frame is excluded (cuts
    // untouched), kResultCancelled when cancelled (the cuts made so far stay).
    std::uint32_t Optimize(const hubkit::classref::InterfaceRef<IActionData>& action, const FrameRangeList& excluded,
                           const tessera::FrameRate& rate, std::int64_t frameDelta, CutList& cuts) override;
    void Cancel() override;

private:
    std::atomic<bool> cancelled{false};
};

} // namespace Kerfix
