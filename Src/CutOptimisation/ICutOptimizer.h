// Decides where the span is cut: one cut point per analysis frame to remove or insert.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <hubkit.h>
#include <tessera.h>

#include "ActionCurves/IActionData.h"
#include "CutOptimisation/CutPoint.h"

namespace Kerfix {

// (first frame, number of frames) ranges that receive no cut.
using FrameRangeList = std::vector<std::pair<std::int64_t, std::int64_t>>;

class ICutOptimizer : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Kerfix::ICutOptimizer";
    // Empties `cuts` and fills it with |frameDelta| one-frame cut points (insertions when
    // frameDelta > 0), sorted by index. 0 on success; on failure `cuts` keeps what was placed.
    virtual std::uint32_t Optimize(const hubkit::classref::InterfaceRef<IActionData>& action,
                                   const FrameRangeList& excluded, const tessera::FrameRate& rate,
                                   std::int64_t frameDelta, CutList& cuts) = 0;
    // Any thread, also while Optimize runs.
    virtual void Cancel() = 0;
};

hubkit::classref::InterfaceRef<ICutOptimizer> CreateCutOptimizerGreedy();
hubkit::classref::InterfaceRef<ICutOptimizer> CreateCutOptimizerEquidistant();
hubkit::classref::InterfaceRef<ICutOptimizer> CreateCutOptimizerEnergyMinimization();

} // namespace Kerfix
