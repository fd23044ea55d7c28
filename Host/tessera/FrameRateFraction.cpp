#include "FrameRateFraction.h"

#include <algorithm>
#include <numeric>

namespace tessera {

namespace {

using Wide = __int128;

struct Fraction {
    Wide numerator;
    Wide denominator;
};

// The fraction with the smallest denominator in [low, high], both positive: the integer above
// low when one fits, else low's whole part plus the inverse of the simplest fraction of the
// inverted remainders.
Fraction Simplest(Fraction low, Fraction high)
{
    const Wide whole = low.numerator / low.denominator;
    if (whole * low.denominator == low.numerator) return {whole, 1};
    if ((whole + 1) * high.denominator <= high.numerator) return {whole + 1, 1};
    const Fraction inner = Simplest({high.denominator, high.numerator - whole * high.denominator},
                                    {low.denominator, low.numerator - whole * low.denominator});
    return {whole * inner.numerator + inner.denominator, inner.numerator};
}

} // namespace

FrameRateFraction FrameRateFraction::Of(const FrameRate& rate)
{
    const Wide ticks = rate.GetTicksPerFrame();
    const Wide second = kTicksPerSecond;
    if (ticks <= 1) return {static_cast<std::int64_t>(second / (ticks > 0 ? ticks : 1)), 1};
    // Frames of second * q / p ticks that truncate or round to `ticks`.
    const Fraction found = Simplest({second, ticks + 1}, {2 * second, 2 * ticks - 1});
    const Wide divisor = std::gcd(static_cast<std::int64_t>(found.numerator), static_cast<std::int64_t>(found.denominator));
    return {static_cast<std::int64_t>(found.numerator / divisor), static_cast<std::int64_t>(found.denominator / divisor)};
}

FrameRateFraction FrameRateFraction::Nearest(const FrameRateFraction& exact, std::int64_t limit)
{
    if (exact.numerator <= limit && exact.denominator <= limit) return exact;
    // The last convergent of the continued fraction within the limit, or the largest
    // semiconvergent after it when that lies nearer.
    Wide previousP = 1, previousQ = 0, p = exact.numerator / exact.denominator, q = 1;
    Wide remainderNumerator = exact.denominator, remainderDenominator = exact.numerator % exact.denominator;
    if (p > limit) return {limit, 1};
    while (remainderDenominator != 0) {
        const Wide term = remainderNumerator / remainderDenominator;
        const Wide nextP = term * p + previousP, nextQ = term * q + previousQ;
        if (nextP > limit || nextQ > limit) {
            const Wide most = std::min((limit - previousP) / p, (limit - previousQ) / q);
            const Wide semiP = most * p + previousP, semiQ = most * q + previousQ;
            // The semiconvergent wins when it lies nearer than the last convergent.
            const auto distance = [&](Wide a, Wide b) {
                const Wide difference = a * exact.denominator - b * exact.numerator;
                return Fraction{difference < 0 ? -difference : difference, b};
            };
            const Fraction semi = distance(semiP, semiQ), last = distance(p, q);
            if (semi.numerator * last.denominator < last.numerator * semi.denominator)
                return {static_cast<std::int64_t>(semiP), static_cast<std::int64_t>(semiQ)};
            break;
        }
        const Wide rest = remainderNumerator - term * remainderDenominator;
        remainderNumerator = remainderDenominator;
        remainderDenominator = rest;
        previousP = p;
        previousQ = q;
        p = nextP;
        q = nextQ;
    }
    return {static_cast<std::int64_t>(p), static_cast<std::int64_t>(q)};
}

} // namespace tessera
