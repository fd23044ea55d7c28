// For hosts that keep the analysis of their media (the module keeps none): a curve kept from
// ICarveDetails::GetActionCurve can be handed back, and the carve then cuts from it instead of
// rendering every frame again. Query a processor for "Kerfix::IActionCurveInput". Call only
// while no Carve runs.
#pragma once

#include <cstdint>
#include <vector>

#include <hubkit.h>

namespace Kerfix {

class IActionCurveInput : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Kerfix::IActionCurveInput";
    // Changes whenever the same pictures would give another curve; a curve kept under another
    // version must not be handed back.
    virtual std::uint32_t GetActionCurveVersion() const = 0;
    // The next Carve, and only that one, skips the video stage and cuts from `curve`: one value
    // per frame of the sequence's span at its video frame rate, as GetActionCurve gave it for
    // the same pictures. A curve of another length makes that Carve fail (kResultFailure)
    // before anything is edited. An empty curve withdraws one given earlier.
    virtual void UseActionCurve(const std::vector<float>& curve) = 0;
};

} // namespace Kerfix
