/*
 * Scores how much one 8-bit image differs from another by finding the rectangle with the greatest
 * summed difference. A table of running totals is built first; three shapes of rectangle then
 * slide over the area inside the margins, each sum coming from four table entries.
 */
#include "Support/ActionReference.h"

#include <algorithm>
#include <cmath>

namespace KerfixTest {

// Both images must hold width * height values, row by row. Float sums are exact up to 2^24, about
// 65793 differences of 255; past that the rounding depends on the order of the additions.
std::vector<float> ReferenceDifferenceTable(const std::vector<std::uint8_t>& previous,
                                            const std::vector<std::uint8_t>& current, std::uint32_t width,
                                            std::uint32_t height)
{
    std::vector<float> table(previous.size());
    for (std::uint32_t r = 0; r < height; ++r) {
        float s = 0.0f;
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::size_t i = std::size_t(r) * width + c;
            s += std::fabs(float(previous[i]) - float(current[i]));
            table[i] = r == 0 ? s : s + table[i - width];
        }
    }
    return table;
}

float ReferenceAction(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current,
                      std::uint32_t width, std::uint32_t height)
{
    const auto marginX = static_cast<std::uint32_t>(float(width) * 0.1f * 0.5f);
    const auto marginY = static_cast<std::uint32_t>(float(height) * 0.1f * 0.5f);
    // For 640 by 360 the margins are 32 and 18, a block is 115 by 64 and its area is 7360.
    const std::uint32_t blockWidth = (width - 2 * marginX) / 5, blockHeight = (height - 2 * marginY) / 5;
    const std::uint32_t area = blockWidth * blockHeight;
    const std::vector<float> t = ReferenceDifferenceTable(previous, current, width, height);
    auto at = [&](std::uint32_t r, std::uint32_t c) { return t[std::size_t(r) * width + c]; };
    auto maxMean = [&](std::uint32_t nx, std::uint32_t ny, std::uint32_t w, std::uint32_t h) {
        // The -1 keeps the far corner inside the margin: with w = 115, x0 runs from 32 to 492, and
        // 492 + 115 = 607 = 640 - 32 - 1.
        const float stepX = nx > 1 ? float(width - 2 * marginX - w - 1) / float(nx - 1) : 0.0f;
        const float stepY = ny > 1 ? float(height - 2 * marginY - h - 1) / float(ny - 1) : 0.0f;
        float best = 0.0f;
        for (std::uint32_t i = 0; i < nx; ++i)
            for (std::uint32_t j = 0; j < ny; ++j) {
                const auto x0 = static_cast<std::uint32_t>(float(i) * stepX + float(marginX));
                const auto y0 = static_cast<std::uint32_t>(float(j) * stepY + float(marginY));
                // Table entries include their own row and column, so this sum covers columns x0 +
                // 1 to x0 + w and rows y0 + 1 to y0 + h. The block's area divides all three
                // shapes, strips included.
                const float sum = ((at(y0 + h, x0 + w) - at(y0 + h, x0)) - at(y0, x0 + w)) + at(y0, x0);
                best = std::max(sum / float(area), best);
            }
        return best;
    };
    const float a = maxMean(1, 50, width - 2 * marginX, blockHeight / 5);
    const float b = maxMean(50, 50, blockWidth, blockHeight);
    const float c = maxMean(50, 1, blockWidth / 5, height - 2 * marginY);
    return std::max(c, std::max(a, b));
}

} // namespace KerfixTest
