#include "media/VuyaPacking.h"

namespace media {

void PackPlanesToVUYA(const std::uint8_t* const planes[3], const std::int32_t planeStrides[3], std::int32_t width,
                      std::int32_t height, std::uint8_t* pixels, std::int32_t rowStride)
{
    for (std::int32_t row = 0; row < height; ++row) {
        const std::uint8_t* y = planes[0] + std::ptrdiff_t(row) * planeStrides[0];
        const std::uint8_t* u = planes[1] + std::ptrdiff_t(row) * planeStrides[1];
        const std::uint8_t* v = planes[2] + std::ptrdiff_t(row) * planeStrides[2];
        std::uint8_t* out = pixels + std::ptrdiff_t(row) * rowStride;
        for (std::int32_t x = 0; x < width; ++x) {
            out[4 * x + 0] = v[x];
            out[4 * x + 1] = u[x];
            out[4 * x + 2] = y[x];
            out[4 * x + 3] = 255;
        }
    }
}

void UnpackVUYAToPlanes(const std::uint8_t* pixels, std::int32_t rowStride, std::int32_t width, std::int32_t height,
                        std::uint8_t* const planes[3], const std::int32_t planeStrides[3])
{
    for (std::int32_t row = 0; row < height; ++row) {
        const std::uint8_t* in = pixels + std::ptrdiff_t(row) * rowStride;
        std::uint8_t* y = planes[0] + std::ptrdiff_t(row) * planeStrides[0];
        std::uint8_t* u = planes[1] + std::ptrdiff_t(row) * planeStrides[1];
        std::uint8_t* v = planes[2] + std::ptrdiff_t(row) * planeStrides[2];
        for (std::int32_t x = 0; x < width; ++x) {
            v[x] = in[4 * x + 0];
            u[x] = in[4 * x + 1];
            y[x] = in[4 * x + 2];
        }
    }
}

} // namespace media
