// Picture conversion and scaling with FFmpeg's scaler, or, where a rougher picture will do, our
// own AreaScaler. A scaling context serves one thread at a time, so each thread keeps its own
// for the few conversions it repeats; any number of threads may convert at once. Internal to
// the media library.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace media {

class ScalerCache {
public:
    struct Conversion {
        AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
        std::int32_t sourceWidth = 0;
        std::int32_t sourceHeight = 0;
        // Full-range (0-255) source levels; the target is always video range (16-235).
        bool sourceFullRange = false;
        AVPixelFormat targetFormat = AV_PIX_FMT_NONE;
        std::int32_t targetWidth = 0;
        std::int32_t targetHeight = 0;
        // Gray shrunk by AreaScaler where it can (within a level of the exact area mean, for
        // less work than FFmpeg's); other conversions are FFmpeg's either way.
        bool approximate = false;
        bool operator==(const Conversion&) const = default;
    };

    // Area averaging when shrinking (bilinear when enlarging). Throws std::runtime_error when
    // FFmpeg has no such conversion.
    static void Convert(const Conversion& conversion, const std::uint8_t* const source[], const int sourceStrides[],
                        std::uint8_t* const target[], const int targetStrides[]);
};

} // namespace media
