#include "VideoAnalysis/ActionKernels.h"

#include <cmath>

#include <Kerfix/ResultCodes.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KERFIX_ACTION_KERNELS_SSE2 1
#endif

namespace Kerfix {

namespace {

// Columns [begin, width) of one table row, continuing the row's running sum `s`. `above` is
// the table row before it, null for row 0.
void DifferenceRowTail(const std::uint8_t* previous, const std::uint8_t* current, const float* above, float* out,
                       std::size_t begin, std::size_t width, float s)
{
    for (std::size_t c = begin; c < width; ++c) {
        s += std::fabs(float(previous[c]) - float(current[c]));
        out[c] = above ? s + above[c] : s;
    }
}

#if KERFIX_ACTION_KERNELS_SSE2

// Rows [row, row + 4 × Groups) of the table. Each group of four rows keeps its running sums
// in the four lanes of one vector, so the rows advance together without changing the order of
// any row's additions; the vertical step then adds the row above, lane by lane along columns.
// A row 0 adds +0.0 instead of nothing, which leaves the (non-negative) sums bit for bit as
// they are. |a − b| is taken on the bytes: for 8-bit values it equals the float difference.
template <int Groups>
void DifferenceRowsSse2(const std::uint8_t* previous, const std::uint8_t* current, float* table, std::size_t width,
                        std::size_t row)
{
    constexpr int kRows = 4 * Groups;
    const __m128i zero = _mm_setzero_si128();
    __m128 sums[Groups];
    for (int g = 0; g < Groups; ++g) sums[g] = _mm_setzero_ps();
    const float* aboveRow = row == 0 ? nullptr : table + (row - 1) * width;

    std::size_t c = 0;
    for (; c + 16 <= width; c += 16) {
        __m128 d[kRows][4];
        for (int k = 0; k < kRows; ++k) {
            const std::size_t at = (row + k) * width + c;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + at));
            const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
            const __m128i low = _mm_unpacklo_epi8(diff, zero);
            const __m128i high = _mm_unpackhi_epi8(diff, zero);
            d[k][0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero));
            d[k][1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero));
            d[k][2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero));
            d[k][3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero));
        }
        for (int j = 0; j < 4; ++j) {
            const std::size_t column = c + 4 * static_cast<std::size_t>(j);
            __m128 above = aboveRow ? _mm_loadu_ps(aboveRow + column) : _mm_setzero_ps();
            for (int g = 0; g < Groups; ++g) {
                __m128 r0 = d[4 * g][j], r1 = d[4 * g + 1][j], r2 = d[4 * g + 2][j], r3 = d[4 * g + 3][j];
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3); // r_i: column + i of the group's four rows
                sums[g] = _mm_add_ps(sums[g], r0);
                r0 = sums[g];
                sums[g] = _mm_add_ps(sums[g], r1);
                r1 = sums[g];
                sums[g] = _mm_add_ps(sums[g], r2);
                r2 = sums[g];
                sums[g] = _mm_add_ps(sums[g], r3);
                r3 = sums[g];
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3); // r_k: row k's running sums at the four columns
                float* out = table + (row + 4 * static_cast<std::size_t>(g)) * width + column;
                r0 = _mm_add_ps(r0, above);
                _mm_storeu_ps(out, r0);
                r1 = _mm_add_ps(r1, r0);
                _mm_storeu_ps(out + width, r1);
                r2 = _mm_add_ps(r2, r1);
                _mm_storeu_ps(out + 2 * width, r2);
                r3 = _mm_add_ps(r3, r2);
                _mm_storeu_ps(out + 3 * width, r3);
                above = r3;
            }
        }
    }

    alignas(16) float lanes[4];
    for (int g = 0; g < Groups; ++g) {
        _mm_store_ps(lanes, sums[g]);
        for (int k = 0; k < 4; ++k) {
            const std::size_t r = row + 4 * static_cast<std::size_t>(g) + static_cast<std::size_t>(k);
            DifferenceRowTail(previous + r * width, current + r * width, r == 0 ? nullptr : table + (r - 1) * width,
                              table + r * width, c, width, lanes[k]);
        }
    }
}

#endif

// The distance between neighbouring windows of a family along one axis.
float WindowStep(std::uint32_t extent, std::uint32_t margin, std::uint32_t size, std::uint32_t count)
{
    if (count <= 1) return 0.0f;
    return float(extent - 2 * margin - size - 1) / float(count - 1);
}

// Whether the last window along one axis (the first lies at the margin) ends inside the table.
bool LastWindowInside(std::uint32_t extent, std::uint32_t margin, std::uint32_t size, std::uint32_t count)
{
    if (count == 0) return true;
    if (size >= extent) return false;
    const float last = float(count - 1) * WindowStep(extent, margin, size, count) + float(margin);
    // trunc(last) + size <= extent - 1; also false for a step that is not a number.
    return last < float(extent - size);
}

} // namespace

void CopyLuma(const std::uint8_t* base, std::int32_t pixelStep, std::int32_t rowStep, std::size_t rows,
              std::size_t cols, std::uint8_t* luma)
{
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* pixels = base + static_cast<std::ptrdiff_t>(r) * rowStep;
        std::uint8_t* out = luma + r * cols;
        std::size_t c = 0;
#if KERFIX_ACTION_KERNELS_SSE2
        if (pixelStep == 4) {
            const __m128i byteMask = _mm_set1_epi32(0xFF);
            for (; c + 16 <= cols; c += 16) {
                const __m128i* at = reinterpret_cast<const __m128i*>(pixels + 4 * c);
                const __m128i y0 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(at), 16), byteMask);
                const __m128i y1 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(at + 1), 16), byteMask);
                const __m128i y2 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(at + 2), 16), byteMask);
                const __m128i y3 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(at + 3), 16), byteMask);
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(y0, y1), _mm_packs_epi32(y2, y3));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), packed);
            }
        }
#endif
        for (; c < cols; ++c) out[c] = pixels[2 + static_cast<std::ptrdiff_t>(c) * pixelStep];
    }
}

std::uint32_t BuildDifferenceTable(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> current,
                                   std::uint32_t width, std::uint32_t height, std::span<float> table)
{
    const std::uint64_t count = std::uint64_t(width) * height;
    if (previous.size() != count || current.size() != count || table.size() != count) return kResultFailure;

    const std::uint8_t* before = previous.data();
    const std::uint8_t* after = current.data();
    float* out = table.data();
    std::size_t row = 0;
#if KERFIX_ACTION_KERNELS_SSE2
    for (; row + 8 <= height; row += 8) DifferenceRowsSse2<2>(before, after, out, width, row);
    for (; row + 4 <= height; row += 4) DifferenceRowsSse2<1>(before, after, out, width, row);
#endif
    for (; row < height; ++row)
        DifferenceRowTail(before + row * width, after + row * width, row == 0 ? nullptr : out + (row - 1) * width,
                          out + row * width, 0, width, 0.0f);
    return kResultSuccess;
}

float MaxWindowMean(const float* table, const WindowGrid& grid, const WindowFamily& family)
{
    const float stepX = WindowStep(grid.width, grid.marginX, family.w, family.nx);
    const float stepY = WindowStep(grid.height, grid.marginY, family.h, family.ny);
    const float area = float(grid.blockArea);
    float best = 0.0f;
    for (std::uint32_t i = 0; i < family.nx; ++i) {
        const auto x0 = static_cast<std::uint32_t>(float(i) * stepX + float(grid.marginX));
        for (std::uint32_t j = 0; j < family.ny; ++j) {
            const auto y0 = static_cast<std::uint32_t>(float(j) * stepY + float(grid.marginY));
            const float* top = table + std::size_t(y0) * grid.width;
            const float* bottom = table + std::size_t(y0 + family.h) * grid.width;
            const float sum = ((bottom[x0 + family.w] - bottom[x0]) - top[x0 + family.w]) + top[x0];
            const float mean = sum / area;
            if (mean > best) best = mean; // a mean that is not a number never wins
        }
    }
    return best;
}

bool WindowsInsideTable(const WindowGrid& grid, const WindowFamily& family)
{
    return LastWindowInside(grid.width, grid.marginX, family.w, family.nx) &&
           LastWindowInside(grid.height, grid.marginY, family.h, family.ny);
}

} // namespace Kerfix
