// Measures how much each frame differs from the frame measured before it: the largest mean
// absolute luma difference over a family of strips and blocks of the inner picture.
#pragma once

#include <cstdint>

#include <hubkit.h>
#include <plinth.h>

namespace Kerfix {

class IActionAnalyzer : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Kerfix::IActionAnalyzer";
    // The action of `frame` ("vuya" pixels) against the previous frame; FLT_MAX for the first
    // frame and for a frame the measure cannot use. Frames in time order, one call at a time.
    virtual float ComputeAction(const hubkit::classref::InterfaceRef<plinth::IVideoFrame>& frame) = 0;
};

// `divisions` blocks along each axis of the region inside margins of `marginFraction` / 2 of
// each dimension; `divisions` must not be 0.
hubkit::classref::InterfaceRef<IActionAnalyzer> CreateActionAnalyzer(std::uint32_t width, std::uint32_t height,
                                                                     std::uint32_t divisions, float marginFraction);

} // namespace Kerfix
