/*
 * Converts between byte planes and four-byte pixels one row at a time, or two rows where chroma is
 * averaged down. With SSE2 a vector loop takes whole blocks and gives the first index left, where
 * a scalar loop goes on; without it the scalar loop starts at 0. Both must compute the same bytes,
 * or the picture would change at the block edge. Vector loads and stores are unaligned, so
 * pointers and strides may have any alignment. Row offsets are widened to ptrdiff_t before
 * multiplying, which keeps large pictures from overflowing 32 bits.
 */
#include "media/VuyaPacking.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace media {

namespace {

// Pixels [x, width) of one row, one at a time: the tail the vector loops leave.
void PackRowFrom(std::int32_t x, std::int32_t width, std::int32_t chromaShiftX, const std::uint8_t* y,
                 const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* out)
{
    // With a shift of 1 two neighbours share a sample: pixels 6 and 7 both read chroma sample 3.
    for (; x < width; ++x) {
        out[4 * x + 0] = v[x >> chromaShiftX];
        out[4 * x + 1] = u[x >> chromaShiftX];
        out[4 * x + 2] = y[x];
        out[4 * x + 3] = 255;
    }
}

// The scalar inverse of PackRowFrom for full-width chroma; byte 3, the alpha, is not read.
void UnpackRowFrom(std::int32_t x, std::int32_t width, const std::uint8_t* in, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v)
{
    for (; x < width; ++x) {
        v[x] = in[4 * x + 0];
        u[x] = in[4 * x + 1];
        y[x] = in[4 * x + 2];
    }
}

// Chroma samples [x, width / 2) of a pair of rows, from their pixels [2x, width).
void AverageChromaFrom(std::int32_t x, std::int32_t width, const std::uint8_t* top, const std::uint8_t* bottom,
                       std::uint8_t* u, std::uint8_t* v)
{
    // Here x counts chroma samples, not pixels: sample x covers pixels 2x and 2x + 1, which start
    // at byte 8x.
    for (; 2 * x < width; ++x) {
        const std::uint8_t* a = top + 8 * x;
        const std::uint8_t* b = bottom + 8 * x;
        // Adding 2 before the shift rounds to nearest: 10, 10, 11 and 11 sum to 42, and 44 >> 2
        // gives 11, where plain truncation would give 10.
        v[x] = static_cast<std::uint8_t>((a[0] + a[4] + b[0] + b[4] + 2) >> 2);
        u[x] = static_cast<std::uint8_t>((a[1] + a[5] + b[1] + b[5] + 2) >> 2);
    }
}

#if defined(__SSE2__)
// Gives one chroma sample for each of sixteen pixels. For halved chroma it loads just eight bytes,
// since sixteen could run past the end of the row, and doubles each: c0 c0 c1 c1 and so on. The
// caller's x is a multiple of 16, so x / 2 is exact.
__m128i LoadChroma(const std::uint8_t* plane, std::int32_t x, std::int32_t chromaShiftX)
{
    if (chromaShiftX == 0) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + x));
    const __m128i half = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + x / 2));
    return _mm_unpacklo_epi8(half, half);
}

// Sixteen pixels a step: V and U, then Y and A, interleaved bytewise, then the pairs wordwise.
std::int32_t PackRowSse2(std::int32_t width, std::int32_t chromaShiftX, const std::uint8_t* y, const std::uint8_t* u,
                         const std::uint8_t* v, std::uint8_t* out)
{
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    std::int32_t x = 0;
    // A block is taken only when it fits whole: a width of 20 gives one block and returns 16,
    // leaving four pixels to the tail.
    for (; x + 16 <= width; x += 16) {
        const __m128i vs = LoadChroma(v, x, chromaShiftX);
        const __m128i us = LoadChroma(u, x, chromaShiftX);
        const __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        // The low halves hold pixels 0 to 7 and the high halves 8 to 15, as V, U pairs here and Y,
        // A pairs below.
        const __m128i vuLow = _mm_unpacklo_epi8(vs, us);
        const __m128i vuHigh = _mm_unpackhi_epi8(vs, us);
        const __m128i yaLow = _mm_unpacklo_epi8(ys, opaque);
        const __m128i yaHigh = _mm_unpackhi_epi8(ys, opaque);
        __m128i* target = reinterpret_cast<__m128i*>(out + 4 * x);
        // Interleaving 16-bit pairs sets each V, U beside its Y, A, making four finished pixels a
        // register. The four stores must keep this order to write pixels 0 to 15 in sequence.
        _mm_storeu_si128(target + 0, _mm_unpacklo_epi16(vuLow, yaLow));
        _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(vuLow, yaLow));
        _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(vuHigh, yaHigh));
        _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(vuHigh, yaHigh));
    }
    return x;
}

// The sixteen pixels at `in`, four to a register.
void Load16(const std::uint8_t* in, __m128i pixels[4])
{
    const __m128i* source = reinterpret_cast<const __m128i*>(in);
    for (int i = 0; i < 4; ++i) pixels[i] = _mm_loadu_si128(source + i);
}

// Byte `shift / 8` of each of the sixteen pixels, as sixteen bytes.
__m128i GatherByte(const __m128i pixels[4], int shift)
{
    const __m128i low = _mm_set1_epi32(0xFF);
    // The count goes through a register because `shift` is a function argument, not a constant.
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i a = _mm_and_si128(_mm_srl_epi32(pixels[0], count), low);
    const __m128i b = _mm_and_si128(_mm_srl_epi32(pixels[1], count), low);
    const __m128i c = _mm_and_si128(_mm_srl_epi32(pixels[2], count), low);
    const __m128i d = _mm_and_si128(_mm_srl_epi32(pixels[3], count), low);
    // After the mask each lane holds at most 255, so neither saturating pack changes a value, and
    // the pixels stay in order from a to d.
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// The sums of byte `shift / 8` over each pair of neighbouring pixels, eight 16-bit lanes.
__m128i PairSums(const __m128i pixels[4], int shift)
{
    const __m128i bytes = GatherByte(pixels, shift);
    // In each 16-bit lane the low byte is the even pixel and the high byte the odd one. Bytes 10
    // and 20 become 10 + 20 = 30; the largest sum, 510, fits easily.
    const __m128i even = _mm_and_si128(bytes, _mm_set1_epi16(0xFF));
    return _mm_add_epi16(even, _mm_srli_epi16(bytes, 8));
}

std::int32_t UnpackRowSse2(std::int32_t width, const std::uint8_t* in, std::uint8_t* y, std::uint8_t* u,
                           std::uint8_t* v)
{
    std::int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i pixels[4];
        Load16(in + 4 * x, pixels);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), GatherByte(pixels, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), GatherByte(pixels, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), GatherByte(pixels, 16));
    }
    return x;
}

// Sixteen chroma samples a step from 32 pixels of each row; returns the first sample left.
std::int32_t AverageChromaSse2(std::int32_t width, const std::uint8_t* top, const std::uint8_t* bottom,
                               std::uint8_t* u, std::uint8_t* v)
{
    // Four bytes and the rounding reach at most 1022, so 16-bit lanes are wide enough.
    const __m128i rounding = _mm_set1_epi16(2);
    std::int32_t x = 0;
    // The limit is in pixels while x counts samples. A width of 48 allows one step, since 2 * 16 +
    // 32 = 64 is too wide, and leaves samples 16 to 23 to the scalar loop.
    for (; 2 * x + 32 <= width; x += 16) {
        __m128i sums[2][2]; // [half][V, U]
        for (int half = 0; half < 2; ++half) {
            __m128i a[4], b[4];
            // Each half is sixteen pixels, or 64 bytes, and yields eight samples for each channel.
            Load16(top + 8 * x + 64 * half, a);
            Load16(bottom + 8 * x + 64 * half, b);
            for (int channel = 0; channel < 2; ++channel)
                sums[half][channel] = _mm_srli_epi16(
                    _mm_add_epi16(_mm_add_epi16(PairSums(a, 8 * channel), PairSums(b, 8 * channel)), rounding), 2);
        }
        // Packing joins the two halves into sixteen bytes; the means are at most 255, so nothing
        // saturates.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_packus_epi16(sums[0][0], sums[1][0]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), _mm_packus_epi16(sums[0][1], sums[1][1]));
    }
    return x;
}
#endif

// Takes byte 2, the Y, of each pixel; the vector loop asks for it as a shift of 16 bits. Unlike
// the other kernels it holds its vector loop and its tail together.
void CopyLumaRow(const std::uint8_t* in, std::int32_t width, std::uint8_t* luma)
{
    std::int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        __m128i group[4];
        Load16(in + 4 * x, group);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), GatherByte(group, 16));
    }
#endif
    for (; x < width; ++x) luma[x] = in[4 * x + 2];
}

} // namespace

void PackPlanesToVUYA(const std::uint8_t* const planes[3], const std::int32_t planeStrides[3],
                      std::int32_t chromaShiftX, std::int32_t chromaShiftY, std::int32_t width, std::int32_t height,
                      std::uint8_t* pixels, std::int32_t rowStride)
{
    for (std::int32_t row = 0; row < height; ++row) {
        // With a vertical shift of 1, rows 4 and 5 both read chroma row 2.
        const std::ptrdiff_t chromaRow = row >> chromaShiftY;
        const std::uint8_t* y = planes[0] + std::ptrdiff_t(row) * planeStrides[0];
        const std::uint8_t* u = planes[1] + chromaRow * planeStrides[1];
        const std::uint8_t* v = planes[2] + chromaRow * planeStrides[2];
        std::uint8_t* out = pixels + std::ptrdiff_t(row) * rowStride;
#if defined(__SSE2__)
        // The inner call runs first, and its result is the pixel where the scalar loop starts.
        PackRowFrom(PackRowSse2(width, chromaShiftX, y, u, v, out), width, chromaShiftX, y, u, v, out);
#else
        PackRowFrom(0, width, chromaShiftX, y, u, v, out);
#endif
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
#if defined(__SSE2__)
        UnpackRowFrom(UnpackRowSse2(width, in, y, u, v), width, in, y, u, v);
#else
        UnpackRowFrom(0, width, in, y, u, v);
#endif
    }
}

void UnpackVUYAToYuv420(const std::uint8_t* pixels, std::int32_t rowStride, std::int32_t width, std::int32_t height,
                        std::uint8_t* const planes[3], const std::int32_t planeStrides[3])
{
    // Each step reads two pixel rows and writes two luma rows and one row of each chroma plane.
    // The second row is used without a check, which is why the height has to be even.
    for (std::int32_t row = 0; row < height; row += 2) {
        const std::uint8_t* top = pixels + std::ptrdiff_t(row) * rowStride;
        const std::uint8_t* bottom = top + rowStride;
        std::uint8_t* const y = planes[0] + std::ptrdiff_t(row) * planeStrides[0];
        std::uint8_t* const u = planes[1] + std::ptrdiff_t(row / 2) * planeStrides[1];
        std::uint8_t* const v = planes[2] + std::ptrdiff_t(row / 2) * planeStrides[2];
        CopyLumaRow(top, width, y);
        CopyLumaRow(bottom, width, y + planeStrides[0]);
#if defined(__SSE2__)
        AverageChromaFrom(AverageChromaSse2(width, top, bottom, u, v), width, top, bottom, u, v);
#else
        AverageChromaFrom(0, width, top, bottom, u, v);
#endif
    }
}

} // namespace media
