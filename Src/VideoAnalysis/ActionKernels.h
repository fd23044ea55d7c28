// The per-frame kernels of the action measure, over plain arrays: the luma copy, the
// summed-area table of absolute luma differences and the largest window mean over it. All
// sums are 32-bit floats in a fixed order, so every build gives the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Kerfix {

// Copies the Y byte (offset 2 of each "vuya" pixel) of a `rows` × `cols` frame into `luma`,
// row-major. `pixelStep` and `rowStep` are the frame's byte steps and may be negative.
void CopyLuma(const std::uint8_t* base, std::int32_t pixelStep, std::int32_t rowStep, std::size_t rows,
              std::size_t cols, std::uint8_t* luma);

// Inclusive summed-area table of |previous − current| over a `width` × `height` plane:
// T(r, c) = s + T(r − 1, c), with s the running sum of row r up to column c. Returns 0, or
// kResultFailure with the table untouched when any buffer does not hold width × height values.
std::uint32_t BuildDifferenceTable(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> current,
                                   std::uint32_t width, std::uint32_t height, std::span<float> table);

// Where the windows lie in a summed-area table of `width` × `height`.
struct WindowGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t marginX = 0;
    std::uint32_t marginY = 0;
    // Every window sum is divided by this, whatever the window's own area.
    std::uint32_t blockArea = 0;
};

// An nx × ny family of w × h windows spread evenly over the region inside the margins.
struct WindowFamily {
    std::uint32_t nx = 0;
    std::uint32_t ny = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

// The largest window sum / blockArea of the family; 0 when every mean is 0 or not a number.
// Reads only inside the table when WindowsInsideTable holds.
float MaxWindowMean(const float* table, const WindowGrid& grid, const WindowFamily& family);

// Whether every table read of MaxWindowMean for this family lies inside the table. It fails
// for a margin of 0 (the strips' far edge falls one column or one row past the table) and for
// windows as large as the region they are spread over.
bool WindowsInsideTable(const WindowGrid& grid, const WindowFamily& family);

} // namespace Kerfix
