// Kernels between 8-bit Y, U, V planes and interleaved V, U, Y, A pixels.
#pragma once

#include <cstdint>

namespace media {

// Planes in FFmpeg's order (Y, U, V): Y is `width` × `height`; U and V are subsampled by
// 2^`chromaShiftX` across and 2^`chromaShiftY` down (each 0 or 1), every pixel taking the
// chroma sample that covers it. A is written as 255.
void PackPlanesToVUYA(const std::uint8_t* const planes[3], const std::int32_t planeStrides[3],
                      std::int32_t chromaShiftX, std::int32_t chromaShiftY, std::int32_t width, std::int32_t height,
                      std::uint8_t* pixels, std::int32_t rowStride);
// The reverse at full chroma resolution (4:4:4); A is dropped.
void UnpackVUYAToPlanes(const std::uint8_t* pixels, std::int32_t rowStride, std::int32_t width, std::int32_t height,
                        std::uint8_t* const planes[3], const std::int32_t planeStrides[3]);
// To 4:2:0: each U and V sample is the rounded mean of its 2 × 2 pixels. `width` and `height`
// are even.
void UnpackVUYAToYuv420(const std::uint8_t* pixels, std::int32_t rowStride, std::int32_t width, std::int32_t height,
                        std::uint8_t* const planes[3], const std::int32_t planeStrides[3]);

} // namespace media
