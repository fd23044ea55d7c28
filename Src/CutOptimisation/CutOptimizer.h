// Defaults shared by every strategy: Optimize is not implemented and Cancel does nothing.
#pragma once

#include "CutOptimisation/ICutOptimizer.h"

namespace Kerfix {

class CutOptimizer : public ICutOptimizer {
public:
    std::uint32_t Optimize(const hubkit::classref::InterfaceRef<IActionData>& action, const FrameRangeList& excluded,
                           const tessera::FrameRate& rate, std::int64_t frameDelta, CutList& cuts) override;
    void Cancel() override;

    virtual hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference() = 0;

protected:
    // The interface query of a strategy: its own name, then the shared ones.
    void* QueryOptimizerInterface(std::string_view name, std::string_view className);
};

} // namespace Kerfix
