#include "CutOptimisation/CutOptimizerEquidistant.h"

#include <cstdlib>

#include <Kerfix/ResultCodes.h>

namespace Kerfix {

using hubkit::classref::InterfaceRef;

InterfaceRef<ICutOptimizer> CreateCutOptimizerEquidistant()
{
    return hubkit::classref::CreateObjectRef<ICutOptimizer, CutOptimizerEquidistant>();
}

hubkit::utility::ImmutableString CutOptimizerEquidistant::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<CutOptimizerEquidistant>();
}

void* CutOptimizerEquidistant::QueryInterface(std::string_view name)
{
    return QueryOptimizerInterface(name, "Kerfix::CutOptimizerEquidistant");
}

InterfaceRef<hubkit::classref::UnknownBase> CutOptimizerEquidistant::SelfReference()
{
    return hubkit::classref::SelfRef(*this);
}

std::uint32_t CutOptimizerEquidistant::Optimize(const InterfaceRef<IActionData>& action, const FrameRangeList&,
                                                const tessera::FrameRate& rate, std::int64_t frameDelta, CutList& cuts)
{
    cancelled.store(false, std::memory_order_relaxed);
    if (!action) return kResultFailure;

    const std::int64_t n = std::llabs(frameDelta);
    cuts.clear();
    const std::uint32_t kind = frameDelta > 0 ? Insert : Remove;
    const float step = static_cast<float>(action->GetNumFrames()) / static_cast<float>(n + 1);
    for (std::int64_t i = 1; i <= n; ++i) {
        if (cancelled.load(std::memory_order_relaxed)) break;
        const auto f = static_cast<std::int64_t>(static_cast<float>(i) * step);
        CutPoint cut;
        cut.kind = kind;
        cut.index = f;
        cut.time = tessera::TickTime(f, rate);
        cut.action = action->GetValue(f);
        cut.duration = tessera::TickTime(1, rate);
        cuts.push_back(cut);
    }
    return cancelled.load(std::memory_order_relaxed) ? kResultCancelled : kResultSuccess;
}

void CutOptimizerEquidistant::Cancel()
{
    cancelled.store(true, std::memory_order_relaxed);
}

} // namespace Kerfix
