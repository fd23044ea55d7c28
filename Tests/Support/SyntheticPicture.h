// A picture made of a background luma level and at most one block of another level; it is
// computed while packed, so it costs no memory. Chroma is neutral (128) and alpha 255.
#pragma once

#include <cstdint>

#include "media/IPicture.h"

namespace KerfixTest {

struct PictureBlock {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t size = 0; // 0: no block
    std::uint8_t level = 235;
};

class SyntheticPicture final : public media::IPicture {
public:
    SyntheticPicture(std::int32_t width, std::int32_t height, std::uint8_t background, PictureBlock block);

    std::int32_t GetWidth() const override;
    std::int32_t GetHeight() const override;
    // Nearest-neighbour scaling: destination pixel (x, y) shows source pixel
    // (x · width / destWidth, y · height / destHeight).
    void PackVUYA(std::int32_t width, std::int32_t height, std::uint8_t* destination,
                  std::int32_t rowStride) const override;

    // The luma of source pixel (x, y).
    std::uint8_t LumaAt(std::int32_t x, std::int32_t y) const;

private:
    std::int32_t width;
    std::int32_t height;
    std::uint8_t background;
    PictureBlock block;
};

} // namespace KerfixTest
