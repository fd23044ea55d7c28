#include "VideoAnalysis/ActionAnalyzer.h"

#include <algorithm>
#include <span>

#include <rasterix.h>

#include <Kerfix/ResultCodes.h>

#include "ActionCurves/IActionData.h"

namespace Kerfix {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;

namespace {

// trunc(float(extent) × marginFraction × 0.5), the products in 32-bit float.
std::uint32_t MarginOf(std::uint32_t extent, float marginFraction)
{
    return static_cast<std::uint32_t>(float(extent) * marginFraction * 0.5f);
}

// A frame's extent along one axis: the bounds' origin plus their size, none when negative.
std::size_t ExtentOf(std::int32_t origin, std::int32_t size)
{
    return static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t(origin) + size));
}

} // namespace

InterfaceRef<IActionAnalyzer> CreateActionAnalyzer(std::uint32_t width, std::uint32_t height, std::uint32_t divisions,
                                                   float marginFraction)
{
    return hubkit::classref::CreateObjectRef<IActionAnalyzer, ActionAnalyzer>(width, height, divisions, marginFraction);
}

ActionAnalyzer::ActionAnalyzer(std::uint32_t width, std::uint32_t height, std::uint32_t divisions, float marginFraction)
    : width(width),
      height(height),
      divisions(divisions),
      marginX(MarginOf(width, marginFraction)),
      marginY(MarginOf(height, marginFraction)),
      // No blocks without divisions; such an analyzer measures nothing (WindowsUsable).
      blockWidth(divisions ? (width - 2 * marginX) / divisions : 0),
      blockHeight(divisions ? (height - 2 * marginY) / divisions : 0),
      blockArea(blockWidth * blockHeight)
{
}

hubkit::utility::ImmutableString ActionAnalyzer::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<ActionAnalyzer>();
}

void* ActionAnalyzer::QueryInterface(std::string_view name)
{
    return hubkit::classref::QueryAmong(name, {{"Kerfix::ActionAnalyzer", static_cast<IActionAnalyzer*>(this)},
                                               {"Kerfix::IActionAnalyzer", static_cast<IActionAnalyzer*>(this)}});
}

InterfaceRef<hubkit::classref::UnknownBase> ActionAnalyzer::SelfReference()
{
    return hubkit::classref::SelfRef(*this);
}

std::array<WindowFamily, 3> ActionAnalyzer::WindowFamilies() const
{
    const std::uint32_t k = 10 * divisions;
    return {{
        {1, k, width - 2 * marginX, blockHeight / divisions},
        {k, k, blockWidth, blockHeight},
        {k, 1, blockWidth / divisions, height - 2 * marginY},
    }};
}

WindowGrid ActionAnalyzer::Grid() const
{
    return {width, height, marginX, marginY, blockArea};
}

bool ActionAnalyzer::WindowsUsable() const
{
    if (divisions == 0) return false;
    const WindowGrid grid = Grid();
    for (const WindowFamily& family : WindowFamilies())
        if (!WindowsInsideTable(grid, family)) return false;
    return true;
}

float ActionAnalyzer::ComputeAction(const InterfaceRef<plinth::IVideoFrame>& frame)
{
    // Everything is read from the frame before any state changes, so a frame without memory
    // access raises and leaves the analyzer as it was.
    const InterfaceRef<rasterix::IVideoFrameMemoryAccess> memory =
        QueryInterfaceRef<rasterix::IVideoFrameMemoryAccess>(frame);
    const InterfaceRef<rasterix::IVideoFrame2DPixelMemoryAccess> layout =
        QueryInterfaceRef<rasterix::IVideoFrame2DPixelMemoryAccess>(frame);
    const std::uint8_t* base = memory->GetBaseAddress();
    const std::int32_t pixelStep = layout->GetPixelStride();
    const std::int32_t rowStep = layout->GetRowStride();
    const plinth::FrameRect bounds = frame->GetBounds();
    const std::size_t rows = ExtentOf(bounds.top, bounds.height);
    const std::size_t cols = ExtentOf(bounds.left, bounds.width);

    currentLuma.resize(rows * cols);
    CopyLuma(base, pixelStep, rowStep, rows, cols, currentLuma.data());

    // A frame of another size than the analyzer's, or windows that would reach past the
    // table, give the curve's mark of an unusable frame rather than a value read from a table
    // that does not describe the frame.
    float result = kUnusableAction;
    if (!previousLuma.empty() && WindowsUsable()) {
        differenceTable.resize(currentLuma.size());
        if (BuildDifferenceTable(previousLuma, currentLuma, width, height, differenceTable) == kResultSuccess) {
            const WindowGrid grid = Grid();
            const std::array<WindowFamily, 3> families = WindowFamilies();
            const float a = MaxWindowMean(differenceTable.data(), grid, families[0]);
            const float b = MaxWindowMean(differenceTable.data(), grid, families[1]);
            const float c = MaxWindowMean(differenceTable.data(), grid, families[2]);
            result = std::max(c, std::max(a, b));
        }
    }

    currentLuma.swap(previousLuma);
    return result;
}

} // namespace Kerfix
