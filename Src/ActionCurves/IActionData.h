// The action curve: one 32-bit float per analysis frame of the span, frame 0 first. FLT_MAX
// marks a frame whose value is unusable. The curve stores no rate or start time; those
// belong to whoever made it. Calls on one curve must not overlap.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include <boost/function.hpp>

#include <hubkit.h>

namespace Kerfix {

inline constexpr float kUnusableAction = FLT_MAX;

class IActionData : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Kerfix::IActionData";
    using WindowFunction = boost::function<float(const std::vector<float>&)>;

    // Replaces the values by their convolution with an odd-length kernel (kernel[0] weighs
    // the earliest frame; ends repeat the edge values; a window holding FLT_MAX gives FLT_MAX).
    // An even or empty kernel leaves the values unchanged.
    virtual void Convolve(const std::vector<float>& kernel) = 0;
    // Replaces each value by `function` of the `windowSize` values centred on it (ends repeat
    // the edge values). An even window size leaves the values unchanged.
    virtual void ApplyWindowFunction(const WindowFunction& function, std::uint64_t windowSize) = 0;
    // The value at `frame` clamped into the curve; 0.0 on an empty curve.
    virtual float GetValue(std::int64_t frame) const = 0;
    virtual std::int64_t GetNumFrames() const = 0;
    virtual void Append(float value) = 0;
    // An independent copy.
    virtual hubkit::classref::InterfaceRef<IActionData> Clone() const = 0;
};

// A curve of `count` zeros.
hubkit::classref::InterfaceRef<IActionData> CreateActionData(std::uint64_t count);

} // namespace Kerfix
