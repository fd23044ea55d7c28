// Kernels between 8-bit Y, U, V planes of one size and interleaved V, U, Y, A pixels.
#pragma once

#include <cstdint>

namespace media {

// Planes in FFmpeg's order (Y, U, V), each `width` × `height`; A is written as 255.
void PackPlanesToVUYA(const std::uint8_t* const planes[3], const std::int32_t planeStrides[3], std::int32_t width,
                      std::int32_t height, std::uint8_t* pixels, std::int32_t rowStride);
// The reverse; A is dropped.
void UnpackVUYAToPlanes(const std::uint8_t* pixels, std::int32_t rowStride, std::int32_t width, std::int32_t height,
                        std::uint8_t* const planes[3], const std::int32_t planeStrides[3]);

} // namespace media
