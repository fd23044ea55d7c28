/*
 * Derives each pixel from a background level and one square block, both when a single luma is
 * asked for and when a scaled picture is packed.
 */
#include "Support/SyntheticPicture.h"

namespace KerfixTest {

SyntheticPicture::SyntheticPicture(std::int32_t width, std::int32_t height, std::uint8_t background,
                                   PictureBlock block)
    : width(width), height(height), background(background), block(block)
{
}

std::int32_t SyntheticPicture::GetWidth() const
{
    return width;
}

std::int32_t SyntheticPicture::GetHeight() const
{
    return height;
}

std::uint8_t SyntheticPicture::LumaAt(std::int32_t x, std::int32_t y) const
{
    // The far edges are exclusive: a block at x 10 with size 4 covers 10 to 13, and size 0 covers
    // nothing.
    const bool inBlock = x >= block.x && x < block.x + block.size && y >= block.y && y < block.y + block.size;
    return inBlock ? block.level : background;
}

void SyntheticPicture::PackVUYA(std::int32_t destWidth, std::int32_t destHeight, std::uint8_t* destination,
                                std::int32_t rowStride) const
{
    for (std::int32_t y = 0; y < destHeight; ++y) {
        std::uint8_t* pixel = destination + static_cast<std::ptrdiff_t>(y) * rowStride;
        // Multiplies in 64 bits to avoid overflow, then rounds down, which keeps the row below
        // height. Packing 1080 rows into 270 takes row 400 for row 100.
        const std::int32_t sourceY = static_cast<std::int32_t>(std::int64_t(y) * height / destHeight);
        for (std::int32_t x = 0; x < destWidth; ++x, pixel += 4) {
            const std::int32_t sourceX = static_cast<std::int32_t>(std::int64_t(x) * width / destWidth);
            pixel[0] = 128;
            pixel[1] = 128;
            pixel[2] = LumaAt(sourceX, sourceY);
            pixel[3] = 255;
        }
    }
}

} // namespace KerfixTest
