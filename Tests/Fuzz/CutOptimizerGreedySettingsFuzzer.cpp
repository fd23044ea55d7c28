// The greedy optimizer's configuration reads (MaxDeviation, NumTransitionFrames,
// MaxTransitionTime, EditCutPoints), each with whatever text a host may hold, on a curve made
// from the payload. Payload byte 0 is the change in percent of the curve's length (signed);
// each further byte is one frame: 255 unusable, 254 NaN, 240 to 253 a spike, below that still
// or moving. Whatever the settings, the cuts stay inside the curve, apart, sorted, of the
// right kind, no more than asked for, with a transition never negative.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <Kerfix/ResultCodes.h>

#include "ActionCurves/IActionData.h"
#include "CutOptimisation/ICutOptimizer.h"
#include "Require.h"
#include "SettingsInput.h"

namespace {

using hubkit::classref::InterfaceRef;
using KerfixFuzz::Require;

const tessera::FrameRate kRate = tessera::FrameRate::FromFramesPerSecond(25);

float FrameValue(std::uint8_t byte)
{
    if (byte == 255) return Kerfix::kUnusableAction;
    if (byte == 254) return std::nanf("");
    if (byte >= 240) return 40.0f + static_cast<float>(byte - 240) * 15.0f;
    return static_cast<float>(byte) / 48.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const KerfixFuzz::SettingsInput input(data, size);
    const auto payload = input.Payload();
    if (payload.size() < 2) return 0;

    const InterfaceRef<Kerfix::IActionData> curve = Kerfix::CreateActionData(0);
    for (const std::uint8_t byte : payload.subspan(1)) curve->Append(FrameValue(byte));
    const std::int64_t frames = curve->GetNumFrames();
    const std::int64_t frameDelta = frames * static_cast<std::int8_t>(payload[0]) / 100;

    const InterfaceRef<Kerfix::ICutOptimizer> optimizer = Kerfix::CreateCutOptimizerGreedy();
    Kerfix::CutList cuts;
    const std::uint32_t result = optimizer->Optimize(curve, {}, kRate, frameDelta, cuts);

    const std::int64_t asked = frameDelta < 0 ? -frameDelta : frameDelta;
    Require(static_cast<std::int64_t>(cuts.size()) <= asked, "no more cuts than asked for");
    Require(result != Kerfix::kResultSuccess || static_cast<std::int64_t>(cuts.size()) == asked,
            "success places every cut");
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const Kerfix::CutPoint& cut = cuts[i];
        Require(cut.index > 0 && cut.index < frames, "a cut lies inside the curve");
        Require(i == 0 || cuts[i - 1].index + 3 <= cut.index, "cuts are sorted and at least 3 frames apart");
        Require(Kerfix::IsInsertion(cut.kind) == (frameDelta > 0), "the cut kind follows the change");
        Require(cut.transitionDuration >= tessera::TickTime(), "a transition is never negative");
        Require(cut.time == tessera::TickTime(cut.index, kRate), "a cut's time is its frame");
    }
    return 0;
}
