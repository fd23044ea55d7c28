/*
 * Turns each side into a table of spans and weights once, in the constructor, then reduces a plane
 * in two passes that share member buffers. Scale takes a band of target rows, has SumDown fold the
 * source rows under each into bandRows, and has SumAcross fold those sums along the width into
 * finished bytes. Each band overwrites the sums of the one before, so a band's SumDown calls must
 * come before its SumAcross. The vector and plain paths give the same bytes because both drop the
 * same fraction of each product.
 */
#include "media/AreaScaler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace media {

namespace {

// Weights are of 2^15, so that a lone one (a side not shrunk) still fits 16 bits. Down,
// (sample << 8) times a weight, high 16 bits kept, is the sample in 2^7ths of a level; the
// sum, doubled, goes across in 2^8ths (at most 255 × 2^8), and across the same product gives
// 2^7ths again.
constexpr int kWeightBits = 15;
constexpr int kSumBits = 7;

// Keeps the high half as _mm_mulhi_epu16 does, so both paths agree. The largest product fits 32
// bits: 65280 (255 << 8) × 32768 has the high half 32640, which is 255 × 2^7.
std::uint16_t HighProduct(std::uint32_t a, std::uint32_t b)
{
    return std::uint16_t((a * b) >> 16);
}

#if defined(__SSE2__)
// Rows become columns.
[[gnu::always_inline]] inline void Transpose(__m128i v[8])
{
    // Interleaving units of 16, 32 and then 64 bits gathers lane i of all eight inputs into v[i]:
    // ac0 begins with lane 0 of v[0] to v[3], eg0 with lane 0 of v[4] to v[7], and joined they are
    // the new v[0].
    const __m128i a = _mm_unpacklo_epi16(v[0], v[1]), b = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i c = _mm_unpacklo_epi16(v[2], v[3]), d = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i e = _mm_unpacklo_epi16(v[4], v[5]), f = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i g = _mm_unpacklo_epi16(v[6], v[7]), h = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i ac0 = _mm_unpacklo_epi32(a, c), ac1 = _mm_unpackhi_epi32(a, c);
    const __m128i bd0 = _mm_unpacklo_epi32(b, d), bd1 = _mm_unpackhi_epi32(b, d);
    const __m128i eg0 = _mm_unpacklo_epi32(e, g), eg1 = _mm_unpackhi_epi32(e, g);
    const __m128i fh0 = _mm_unpacklo_epi32(f, h), fh1 = _mm_unpackhi_epi32(f, h);
    v[0] = _mm_unpacklo_epi64(ac0, eg0);
    v[1] = _mm_unpackhi_epi64(ac0, eg0);
    v[2] = _mm_unpacklo_epi64(ac1, eg1);
    v[3] = _mm_unpackhi_epi64(ac1, eg1);
    v[4] = _mm_unpacklo_epi64(bd0, fh0);
    v[5] = _mm_unpackhi_epi64(bd0, fh0);
    v[6] = _mm_unpacklo_epi64(bd1, fh1);
    v[7] = _mm_unpackhi_epi64(bd1, fh1);
}
#else
// Rounds half a level up: 63 gives 0, 64 gives 1, and the largest sum, 32640, gives 255, so the
// cast loses nothing.
std::uint8_t Level(std::uint32_t sum)
{
    return std::uint8_t((sum + (1u << (kSumBits - 1))) >> kSumBits);
}
#endif

} // namespace

bool AreaScaler::Shrinks(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                         std::int32_t targetHeight)
{
    const auto fits = [](std::int32_t source, std::int32_t target) {
        // The product is taken in 64 bits, as 16 times a large target would overflow 32. A target
        // of 120 accepts a source of 1920 and refuses 1921.
        return target >= 1 && target <= source && source <= std::int64_t(kMaxRatio) * target;
    };
    return fits(sourceWidth, targetWidth) && fits(sourceHeight, targetHeight);
}

std::vector<AreaScaler::Span> AreaScaler::Spans(std::int32_t sourceSize, std::int32_t targetSize,
                                                std::vector<Lanes>& weights)
{
    // In 1 / targetSize of a source sample, target sample i covers [i × sourceSize,
    // (i + 1) × sourceSize) and source sample j covers [j × targetSize, (j + 1) × targetSize).
    // Weights are rounded from the running share, so each span's add up to 2^15 exactly.
    const std::int64_t source = sourceSize, target = targetSize, whole = std::int64_t(1) << kWeightBits;
    std::vector<Span> spans(static_cast<std::size_t>(targetSize));
    for (std::int64_t i = 0; i < target; ++i) {
        const std::int64_t begin = i * source, end = begin + source;
        Span& span = spans[std::size_t(i)];
        span.first = std::int32_t(begin / target);
        // The end is exclusive: with 4 samples going to 2, target 0 ends at 4 and must stop at
        // source 1. Without the - 1 it would take in source 2 at no weight, and the last span
        // would run past the plane.
        span.count = std::int32_t((end - 1) / target) + 1 - span.first;
        // An index rather than a pointer, because `weights` may reallocate as later spans append
        // to it.
        span.weightsAt = std::int32_t(weights.size());
        // For 5 samples to 2, target 0 covers 2, 2 and 1 fifths of itself from sources 0, 1 and 2.
        // The running shares round to 13107, 26214 and 32768, so the weights are 13107, 13107 and
        // 6554.
        std::int64_t covered = 0, given = 0;
        for (std::int64_t j = span.first; j < span.first + span.count; ++j) {
            covered += std::min(end, (j + 1) * target) - std::max(begin, j * target);
            const std::int64_t upTo = (covered * whole + source / 2) / source;
            Lanes weight;
            std::fill(std::begin(weight.lane), std::end(weight.lane), std::uint16_t(upTo - given));
            weights.push_back(weight);
            given = upTo;
        }
    }
    return spans;
}

// Relies on the members' declaration order: the weight vectors must exist before Spans appends to
// them, and paddedWidth before the buffers sized by it. Padding rounds up to whole blocks of
// eight, 1918 to 1920, and the extra columns keep their initial zeros.
AreaScaler::AreaScaler(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                       std::int32_t targetHeight)
    : sourceWidth(sourceWidth), targetWidth(targetWidth), targetHeight(targetHeight),
      rowSpans(Spans(sourceHeight, targetHeight, rowWeights)),
      columnSpans(Spans(sourceWidth, targetWidth, columnWeights)),
      paddedWidth((sourceWidth + kBand - 1) / kBand * kBand), bandRows(std::size_t(paddedWidth) * kBand),
      columns(static_cast<std::size_t>(paddedWidth))
{
}

void AreaScaler::Scale(const std::uint8_t* source, std::int32_t sourceStride, std::uint8_t* target,
                       std::int32_t targetStride)
{
    for (std::int32_t top = 0; top < targetHeight; top += kBand) {
        // A height of 20 gives bands of 8, 8 and 4. In the short one the other rows of bandRows
        // still hold old sums, which SumAcross may load but does not write out.
        const std::int32_t rows = std::min(kBand, targetHeight - top);
        for (std::int32_t r = 0; r < rows; ++r)
            SumDown(source, sourceStride, top + r, bandRows.data() + std::ptrdiff_t(r) * paddedWidth);
        SumAcross(target + std::ptrdiff_t(top) * targetStride, targetStride, rows);
    }
}

void AreaScaler::SumDown(const std::uint8_t* source, std::int32_t sourceStride, std::int32_t row,
                         std::uint16_t* sums) const
{
    const Span& rows = rowSpans[std::size_t(row)];
    const std::uint8_t* first = source + std::ptrdiff_t(rows.first) * sourceStride;
    const Lanes* weights = rowWeights.data() + rows.weightsAt;
    std::int32_t x = 0;
#if defined(__SSE2__)
    // The rows the next target row adds, fetched while these are summed: rows this short end
    // before the hardware's prefetching catches up with them.
    const Span& next = rowSpans[std::size_t(std::min(row + 1, targetHeight - 1))];
    // Skips rows that both spans share, as they are being read now. On the last target row `next`
    // is the row itself, which leaves fetchedRows at 0 and prefetches nothing.
    const std::int32_t fetchFrom = std::max(next.first, rows.first + rows.count);
    const std::uint8_t* fetched = source + std::ptrdiff_t(fetchFrom) * sourceStride;
    const std::int32_t fetchedRows = next.first + next.count - fetchFrom;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= sourceWidth; x += 16) {
        if (x % 64 == 0)
            for (std::int32_t k = 0; k < fetchedRows; ++k)
                _mm_prefetch(reinterpret_cast<const char*>(fetched + std::ptrdiff_t(k) * sourceStride + x),
                             _MM_HINT_T0);
        __m128i low = zero, high = zero;
        for (std::int32_t k = 0; k < rows.count; ++k) {
            const __m128i weight = _mm_load_si128(reinterpret_cast<const __m128i*>(weights + k));
            const __m128i samples =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + std::ptrdiff_t(k) * sourceStride + x));
            // Under zero bytes, each sample << 8.
            low = _mm_add_epi16(low, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, samples), weight));
            high = _mm_add_epi16(high, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, samples), weight));
        }
        // The span's weights add up to 2^15, so a lane holds at most 32640 and its double, 65280,
        // still fits 16 unsigned bits.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), _mm_slli_epi16(low, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x + 8), _mm_slli_epi16(high, 1));
    }
#endif
    // Takes what is left after the blocks of 16, so that no load reads past the row: for a width
    // of 1918, the last 14 columns.
    for (; x < sourceWidth; ++x) {
        std::uint32_t sum = 0;
        for (std::int32_t k = 0; k < rows.count; ++k)
            sum += HighProduct(std::uint32_t(first[std::ptrdiff_t(k) * sourceStride + x]) << 8, weights[k].lane[0]);
        sums[x] = std::uint16_t(sum << 1);
    }
}

void AreaScaler::SumAcross(std::uint8_t* target, std::int32_t targetStride, std::int32_t rows)
{
#if defined(__SSE2__)
    // Afterwards columns[x] holds source column x for all eight rows, so one multiplication below
    // serves the whole band. The padded width keeps the last block's loads inside each row.
    for (std::int32_t x = 0; x < paddedWidth; x += kBand) {
        __m128i block[kBand];
        for (std::int32_t r = 0; r < kBand; ++r)
            block[r] = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(bandRows.data() + std::ptrdiff_t(r) * paddedWidth + x));
        Transpose(block);
        for (std::int32_t c = 0; c < kBand; ++c)
            _mm_store_si128(reinterpret_cast<__m128i*>(&columns[std::size_t(x + c)]), block[c]);
    }
    const __m128i rounding = _mm_set1_epi16(1 << (kSumBits - 1));
    for (std::int32_t x = 0; x < targetWidth; x += kBand) {
        const std::int32_t count = std::min(kBand, targetWidth - x);
        // One target column a register, then one band row.
        __m128i sums[kBand];
        for (std::int32_t c = 0; c < kBand; ++c) {
            sums[c] = _mm_setzero_si128();
            // Columns past the target's edge stay zero, since they have no span to look up but
            // Transpose still reads all eight registers.
            if (c >= count) continue;
            const Span& span = columnSpans[std::size_t(x + c)];
            const Lanes* values = columns.data() + span.first;
            const Lanes* weights = columnWeights.data() + span.weightsAt;
            for (std::int32_t t = 0; t < span.count; ++t)
                sums[c] = _mm_add_epi16(sums[c],
                                        _mm_mulhi_epu16(_mm_load_si128(reinterpret_cast<const __m128i*>(values + t)),
                                                        _mm_load_si128(reinterpret_cast<const __m128i*>(weights + t))));
        }
        Transpose(sums);
        for (std::int32_t r = 0; r < rows; ++r) {
            // Half a level is added before the shift. The sum stays below 2^15, so the signed pack
            // that follows sees no negative lane.
            const __m128i levels = _mm_srli_epi16(_mm_add_epi16(sums[r], rounding), kSumBits);
            const __m128i bytes = _mm_packus_epi16(levels, levels);
            std::uint8_t* out = target + std::ptrdiff_t(r) * targetStride + x;
            // A full block writes exactly eight bytes. A narrower last one goes through `row`, so
            // that bytes beyond the target width, which may be the caller's padding or the next
            // row, stay untouched.
            if (count == kBand) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
            } else {
                alignas(16) std::uint8_t row[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(row), bytes);
                std::memcpy(out, row, std::size_t(count));
            }
        }
    }
#else
    // Walks bandRows directly, one target sample at a time, and leaves `columns` unused.
    for (std::int32_t x = 0; x < targetWidth; ++x) {
        const Span& span = columnSpans[std::size_t(x)];
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::uint16_t* values = bandRows.data() + std::ptrdiff_t(r) * paddedWidth + span.first;
            std::uint32_t sum = 0;
            for (std::int32_t t = 0; t < span.count; ++t)
                sum += HighProduct(values[t], columnWeights[std::size_t(span.weightsAt + t)].lane[0]);
            target[std::ptrdiff_t(r) * targetStride + x] = Level(sum);
        }
    }
#endif
}

} // namespace media
