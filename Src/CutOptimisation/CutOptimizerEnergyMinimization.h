// A strategy that was planned and never built: it keeps the base's defaults.
#pragma once

#include "CutOptimisation/CutOptimizer.h"

namespace Kerfix {

class CutOptimizerEnergyMinimization final : public CutOptimizer {
public:
    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;
    hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference() override;
};

} // namespace Kerfix
