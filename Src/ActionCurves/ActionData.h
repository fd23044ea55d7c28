/*
 * Declares the array-backed curve that CreateActionData hands out as an IActionData. Callers
 * append and read through that interface, while the filters replace the whole array at once.
 */
#pragma once

#include "ActionCurves/IActionData.h"

namespace Kerfix {

class ActionData final : public IActionData {
public:
    explicit ActionData(std::uint64_t count);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;

    void Convolve(const std::vector<float>& kernel) override;
    void ApplyWindowFunction(const WindowFunction& function, std::uint64_t windowSize) override;
    float GetValue(std::int64_t frame) const override;
    std::int64_t GetNumFrames() const override;
    void Append(float value) override;
    hubkit::classref::InterfaceRef<IActionData> Clone() const override;

    virtual hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference();

private:
    using Values = hubkit::allocator::Vector<float>;
    // The value at `frame`, the ends repeated outside the curve.
    float ValueAtClamped(std::int64_t frame) const;

    // The index is the frame number, so filters must give one value per frame; on an existing
    // curve Append alone changes the length.
    Values values;
};

} // namespace Kerfix
