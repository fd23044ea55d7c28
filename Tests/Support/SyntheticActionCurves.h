// Action curves for the tests and benchmarks of the cut optimizers.
#pragma once

#include <cstdint>
#include <vector>

#include "ActionCurves/IActionData.h"

namespace KerfixTest {

// A curve holding `values`.
hubkit::classref::InterfaceRef<Kerfix::IActionData> MakeActionCurve(const std::vector<float>& values);

// A curve shaped like a real video's: stretches of nearly still frames (below 0.5, on a coarse
// grid so equal values are common) between stretches of motion, single-frame spikes and a few
// unusable (FLT_MAX) frames. The same `seed` always gives the same curve.
hubkit::classref::InterfaceRef<Kerfix::IActionData> MakeRandomActionCurve(std::int64_t frames, std::uint32_t seed);

} // namespace KerfixTest
