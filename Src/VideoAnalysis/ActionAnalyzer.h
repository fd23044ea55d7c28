#pragma once

#include <array>

#include "VideoAnalysis/ActionKernels.h"
#include "VideoAnalysis/IActionAnalyzer.h"

namespace Kerfix {

class ActionAnalyzer final : public IActionAnalyzer {
public:
    ActionAnalyzer(std::uint32_t width, std::uint32_t height, std::uint32_t divisions, float marginFraction);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;

    float ComputeAction(const hubkit::classref::InterfaceRef<plinth::IVideoFrame>& frame) override;

    virtual hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference();

    std::uint32_t GetMarginX() const { return marginX; }
    std::uint32_t GetMarginY() const { return marginY; }
    std::uint32_t GetBlockWidth() const { return blockWidth; }
    std::uint32_t GetBlockHeight() const { return blockHeight; }
    std::uint32_t GetBlockArea() const { return blockArea; }

private:
    // Horizontal strips, the grid of blocks and vertical strips, in the order they are taken.
    // Only with divisions.
    std::array<WindowFamily, 3> WindowFamilies() const;
    WindowGrid Grid() const;
    // Whether the windows can be read at all: at least one block along each axis and every
    // window inside the table (margins of at least one pixel).
    bool WindowsUsable() const;

    hubkit::allocator::Vector<std::uint8_t> currentLuma;
    hubkit::allocator::Vector<std::uint8_t> previousLuma;
    hubkit::allocator::Vector<float> differenceTable;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t divisions;
    std::uint32_t marginX;
    std::uint32_t marginY;
    std::uint32_t blockWidth;
    std::uint32_t blockHeight;
    std::uint32_t blockArea;
};

} // namespace Kerfix
