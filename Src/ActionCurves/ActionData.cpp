/*
 * Holds the curve in one growing array. Both filters read a window centred on each frame through
 * ValueAtClamped, collect the results in a second array and swap it in at the end, so no window
 * sees filtered values. Values appended after a filter ran stay unfiltered.
 */
#include "ActionCurves/ActionData.h"

#include <algorithm>

namespace Kerfix {

using hubkit::classref::InterfaceRef;

InterfaceRef<IActionData> CreateActionData(std::uint64_t count)
{
    return hubkit::classref::CreateObjectRef<IActionData, ActionData>(count);
}

ActionData::ActionData(std::uint64_t count) : values(count, 0.0f) {}

hubkit::utility::ImmutableString ActionData::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<ActionData>();
}

void* ActionData::QueryInterface(std::string_view name)
{
    return hubkit::classref::QueryAmong(name, {{"Kerfix::ActionData", static_cast<IActionData*>(this)},
                                               {"Kerfix::IActionData", static_cast<IActionData*>(this)}});
}

InterfaceRef<hubkit::classref::UnknownBase> ActionData::SelfReference()
{
    return hubkit::classref::SelfRef(*this);
}

float ActionData::ValueAtClamped(std::int64_t frame) const
{
    // Needs at least one value: on an empty curve last is -1 and the clamp's bounds cross.
    // GetValue tests for that, and the filters' loops do not run then.
    const std::int64_t last = static_cast<std::int64_t>(values.size()) - 1;
    return values[static_cast<std::size_t>(std::clamp<std::int64_t>(frame, 0, last))];
}

void ActionData::Convolve(const std::vector<float>& kernel)
{
    if (kernel.size() % 2 == 0) return; // only odd kernels have a centre
    const std::int64_t h = static_cast<std::int64_t>(kernel.size() / 2);
    const std::int64_t n = GetNumFrames();
    Values result;
    result.reserve(values.size());
    // With kernel 0.25, 0.5, 0.25 and values 4, 8, frame 0 sees 4, 4, 8 and gives 5; frame 1 sees
    // 4, 8, 8 and gives 7.
    for (std::int64_t i = 0; i < n; ++i) {
        float accumulator = 0.0f;
        for (std::int64_t k = 0; k <= 2 * h; ++k) {
            const float s = ValueAtClamped(i - h + k);
            // Later terms of ordinary size are rounded away against FLT_MAX, so the mark survives
            // the rest of the window.
            if (s == kUnusableAction)
                accumulator = kUnusableAction;
            else
                accumulator += s * kernel[static_cast<std::size_t>(k)];
        }
        result.push_back(accumulator);
    }
    values.swap(result);
}

void ActionData::ApplyWindowFunction(const WindowFunction& function, std::uint64_t windowSize)
{
    if (windowSize % 2 == 0) return;
    const std::int64_t h = static_cast<std::int64_t>(windowSize / 2);
    const std::int64_t n = GetNumFrames();
    Values result;
    result.reserve(values.size());
    std::vector<float> window(windowSize);
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t k = 0; k <= 2 * h; ++k) window[static_cast<std::size_t>(k)] = ValueAtClamped(i - h + k);
        // FLT_MAX is passed on unfiltered; the function decides what it gives.
        result.push_back(function(window));
    }
    values.swap(result);
}

float ActionData::GetValue(std::int64_t frame) const
{
    return values.empty() ? 0.0f : ValueAtClamped(frame);
}

std::int64_t ActionData::GetNumFrames() const
{
    return static_cast<std::int64_t>(values.size());
}

void ActionData::Append(float value)
{
    values.push_back(value);
}

InterfaceRef<IActionData> ActionData::Clone() const
{
    InterfaceRef<IActionData> copy = CreateActionData(0);
    // The cast holds because CreateActionData makes an ActionData.
    ActionData& target = static_cast<ActionData&>(*copy);
    target.values = values;
    return copy;
}

} // namespace Kerfix
