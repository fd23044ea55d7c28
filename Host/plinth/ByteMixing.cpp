/*
 * Blends two runs of bytes by one weight, sixteen at a time where SSE2 is there and singly for the
 * rest. Bytes are widened to floats, mixed, rounded and narrowed again. Each vector step loads
 * both inputs before it stores, which is what lets `destination` be `from`.
 */
#include "ByteMixing.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plinth {

// The same operations in the same order in the vector lanes as in the scalar tail, so either
// gives the same bytes.
void MixBytes(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* destination, std::size_t count,
              float mix)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 weight = _mm_set1_ps(mix);
    const __m128 half = _mm_set1_ps(0.5f);
    // Interleaving with zero widens bytes, and then 16-bit values, as unsigned numbers, so 200
    // stays 200.
    const __m128i zero = _mm_setzero_si128();
    // Mixes four of eight widened values, the upper four when `high` is set. It truncates as the
    // scalar cast does; a rounding conversion would give other results for the same input.
    const auto blendQuarter = [&](__m128i from16, __m128i to16, bool high) {
        const __m128 a = _mm_cvtepi32_ps(high ? _mm_unpackhi_epi16(from16, zero) : _mm_unpacklo_epi16(from16, zero));
        const __m128 b = _mm_cvtepi32_ps(high ? _mm_unpackhi_epi16(to16, zero) : _mm_unpacklo_epi16(to16, zero));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), weight)), half));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i from8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i to8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i));
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i from16 = h == 0 ? _mm_unpacklo_epi8(from8, zero) : _mm_unpackhi_epi8(from8, zero);
            const __m128i to16 = h == 0 ? _mm_unpacklo_epi8(to8, zero) : _mm_unpackhi_epi8(to8, zero);
            // With `mix` in [0, 1] the results lie between 0 and 255, so the saturating packs only
            // narrow them.
            halves[h] = _mm_packs_epi32(blendQuarter(from16, to16, false), blendQuarter(from16, to16, true));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(halves[0], halves[1]));
    }
#endif
    for (; i < count; ++i) {
        const float a = from[i];
        // For 10 and 20 at a mix of 0.25 this is 12.5 + 0.5, stored as 13. The top case, 255.5,
        // truncates to 255 and still fits a byte.
        destination[i] = static_cast<std::uint8_t>(a + (float(to[i]) - a) * mix + 0.5f);
    }
}

} // namespace plinth
