/*
 * Checks the conversions between separate Y, U and V planes and packed V, U, Y, A pixels against
 * plain per-pixel arithmetic. Random planes are packed, compared and, at full chroma, unpacked
 * again; a second test averages packed pixels down to 4:2:0. Rows are wider than the picture, so a
 * kernel that writes past the end of a row can be caught by the changed padding. The seeds are
 * fixed, which makes a failure repeatable.
 */
#include "media/VuyaPacking.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::uint8_t kMarker = 0xA5;

// A plane of `width` × `height` random bytes, each row padded with the marker.
struct Plane {
    // Five extra bytes a row keep the stride apart from the width, so code that confuses the two
    // fails. Random samples may equal the marker by chance, which is harmless, as only padding is
    // compared with it.
    Plane(std::int32_t width, std::int32_t height, std::mt19937& random) : stride(width + 5), bytes(std::size_t(stride) * height, kMarker)
    {
        for (std::int32_t row = 0; row < height; ++row)
            for (std::int32_t x = 0; x < width; ++x) bytes[std::size_t(row) * stride + x] = static_cast<std::uint8_t>(random());
    }
    std::uint8_t At(std::int32_t x, std::int32_t row) const { return bytes[std::size_t(row) * stride + x]; }

    // Must stay declared before the bytes, whose size is computed from it: members are initialised
    // in order of declaration.
    std::int32_t stride;
    std::vector<std::uint8_t> bytes;
};

// Widths around the vector loops' sixteen pixels and every chroma subsampling, rows padded
// with a marker that no kernel may touch: every pixel lands where it belongs, and at full
// chroma comes back unchanged.
TEST(VuyaPacking, PacksAndUnpacksEveryPixelOfEveryWidth)
{
    constexpr std::int32_t kHeight = 5;
    std::mt19937 random(7);
    for (const std::int32_t width : {1, 15, 16, 17, 31, 32, 33, 69}) {
        for (const auto& [shiftX, shiftY] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
            SCOPED_TRACE(testing::Message() << width << " wide, chroma shifts " << shiftX << "," << shiftY);
            // Rounded up so that a partly covered chroma sample counts: 17 pixels at shift 1 need
            // (17 + 1) >> 1 = 9 samples, and 5 rows need 3.
            const std::int32_t chromaWidth = (width + (1 << shiftX) - 1) >> shiftX;
            const std::int32_t chromaHeight = (kHeight + (1 << shiftY) - 1) >> shiftY;
            const Plane y(width, kHeight, random), u(chromaWidth, chromaHeight, random), v(chromaWidth, chromaHeight, random);
            const std::uint8_t* const planes[3] = {y.bytes.data(), u.bytes.data(), v.bytes.data()};
            const std::int32_t strides[3] = {y.stride, u.stride, v.stride};
            const std::int32_t rowStride = 4 * width + 12;
            std::vector<std::uint8_t> pixels(std::size_t(rowStride) * kHeight, kMarker);
            media::PackPlanesToVUYA(planes, strides, shiftX, shiftY, width, kHeight, pixels.data(), rowStride);
            for (std::int32_t row = 0; row < kHeight; ++row) {
                const std::uint8_t* out = pixels.data() + std::ptrdiff_t(row) * rowStride;
                for (std::int32_t x = 0; x < width; ++x) {
                    // Shifting the position finds the shared chroma sample: at shift 1, pixels 4
                    // and 5 both take sample 2.
                    ASSERT_EQ(out[4 * x + 0], v.At(x >> shiftX, row >> shiftY)) << row << "," << x;
                    ASSERT_EQ(out[4 * x + 1], u.At(x >> shiftX, row >> shiftY)) << row << "," << x;
                    ASSERT_EQ(out[4 * x + 2], y.At(x, row)) << row << "," << x;
                    ASSERT_EQ(out[4 * x + 3], 255) << row << "," << x;
                }
                for (std::int32_t b = 4 * width; b < rowStride; ++b) ASSERT_EQ(out[b], kMarker) << row << "," << b;
            }
            // Subsampled chroma goes no further, since this unpacking writes full-size planes.
            if (shiftX != 0 || shiftY != 0) continue;

            // With both shifts 0 the three planes are equally large. The copies start as all
            // marker, so comparing whole vectors checks the padding along with the samples.
            std::vector<std::uint8_t> y2(y.bytes.size(), kMarker), u2(y2), v2(y2);
            std::uint8_t* const back[3] = {y2.data(), u2.data(), v2.data()};
            media::UnpackVUYAToPlanes(pixels.data(), rowStride, width, kHeight, back, strides);
            EXPECT_EQ(y2, y.bytes);
            EXPECT_EQ(u2, u.bytes);
            EXPECT_EQ(v2, v.bytes);
        }
    }
}

// 4:2:0 from pixels: luma as it is, each chroma sample the rounded mean of its 2 × 2 block.
TEST(VuyaPacking, UnpacksTo420WithTheMeanOfEachBlock)
{
    constexpr std::int32_t kHeight = 4;
    std::mt19937 random(11);
    // The widths are even because every chroma sample needs a full 2 × 2 block. Some, such as 34,
    // leave a rest after the groups of sixteen pixels.
    for (const std::int32_t width : {2, 16, 30, 32, 34, 64, 70}) {
        SCOPED_TRACE(width);
        const std::int32_t rowStride = 4 * width + 8;
        std::vector<std::uint8_t> pixels(std::size_t(rowStride) * kHeight);
        for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>(random());
        const auto pixel = [&](std::int32_t x, std::int32_t row) { return pixels.data() + std::ptrdiff_t(row) * rowStride + 4 * x; };

        // The planes start with random samples that the unpacking must replace; the markers after
        // each row must remain.
        Plane y(width, kHeight, random), u(width / 2, kHeight / 2, random), v(width / 2, kHeight / 2, random);
        std::uint8_t* const planes[3] = {y.bytes.data(), u.bytes.data(), v.bytes.data()};
        const std::int32_t strides[3] = {y.stride, u.stride, v.stride};
        media::UnpackVUYAToYuv420(pixels.data(), rowStride, width, kHeight, planes, strides);
        for (std::int32_t row = 0; row < kHeight; ++row) {
            for (std::int32_t x = 0; x < width; ++x) ASSERT_EQ(y.At(x, row), pixel(x, row)[2]) << row << "," << x;
            // The position just past the width is the first padding byte.
            ASSERT_EQ(y.At(width, row), kMarker) << row;
        }
        for (std::int32_t row = 0; row < kHeight / 2; ++row) {
            for (std::int32_t x = 0; x < width / 2; ++x) {
                for (const int channel : {0, 1}) {
                    const int sum = pixel(2 * x, 2 * row)[channel] + pixel(2 * x + 1, 2 * row)[channel] +
                                    pixel(2 * x, 2 * row + 1)[channel] + pixel(2 * x + 1, 2 * row + 1)[channel];
                    // Adding 2 before dividing rounds to nearest, halves upwards: a sum of 5 gives
                    // 1 and a sum of 6 gives 2. Channel 0 is V and channel 1 is U, following the
                    // order in the pixel.
                    ASSERT_EQ((channel == 0 ? v : u).At(x, row), (sum + 2) / 4) << row << "," << x << " channel " << channel;
                }
            }
            ASSERT_EQ(u.At(width / 2, row), kMarker) << row;
            ASSERT_EQ(v.At(width / 2, row), kMarker) << row;
        }
    }
}

} // namespace
