// A PNG of 8-bit RGB pixels, uncompressed (stored deflate blocks): small pictures for the
// report, without a compression library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KerfixTool {

class PngEncoder {
public:
    // `rgb`: `height` rows of `width` × 3 bytes.
    static std::string Encode(const std::vector<std::uint8_t>& rgb, std::int32_t width, std::int32_t height);
};

} // namespace KerfixTool
