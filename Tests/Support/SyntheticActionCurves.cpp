/*
 * Builds action curves by appending one value per frame, either from a given list or from a seeded
 * generator that alternates still and moving stretches.
 */
#include "SyntheticActionCurves.h"

#include <algorithm>
#include <cfloat>
#include <random>

namespace KerfixTest {

using hubkit::classref::InterfaceRef;
using Kerfix::IActionData;

InterfaceRef<IActionData> MakeActionCurve(const std::vector<float>& values)
{
    InterfaceRef<IActionData> curve = Kerfix::CreateActionData(0);
    for (float value : values) curve->Append(value);
    return curve;
}

InterfaceRef<IActionData> MakeRandomActionCurve(std::int64_t frames, std::uint32_t seed)
{
    // All draws share this engine, so adding, removing or reordering one changes the curve that a
    // seed gives.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> stillLength(10, 300);
    std::uniform_int_distribution<int> motionLength(20, 500);
    std::uniform_int_distribution<int> stillStep(0, 9); // 0 to 0.45 in steps of 0.05
    std::exponential_distribution<float> motion(0.2f);
    std::uniform_real_distribution<float> spike(40.0f, 200.0f);
    std::uniform_real_distribution<float> chance(0.0f, 1.0f);

    InterfaceRef<IActionData> curve = Kerfix::CreateActionData(0);
    bool still = chance(random) < 0.5f;
    while (curve->GetNumFrames() < frames) {
        // Cutting the stretch to what is left ends the curve at exactly the requested length: with
        // 40 frames to go, a drawn 300 becomes 40.
        const std::int64_t length =
            std::min<std::int64_t>(still ? stillLength(random) : motionLength(random), frames - curve->GetNumFrames());
        for (std::int64_t i = 0; i < length; ++i) {
            // One roll decides the frame's kind: 0.0005 is unusable, 0.005 a spike, and from 0.01
            // up the frame follows its stretch.
            const float roll = chance(random);
            if (roll < 0.001f)
                curve->Append(FLT_MAX);
            else if (roll < 0.01f)
                curve->Append(spike(random));
            else if (still)
                curve->Append(0.05f * static_cast<float>(stillStep(random)));
            else
                curve->Append(0.5f + motion(random));
        }
        still = !still;
    }
    return curve;
}

} // namespace KerfixTest
