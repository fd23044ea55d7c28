// The fraction of whole numbers that a frame rate stands for. A rate is held as whole ticks a
// frame, so one such as 26777/1000 (9486424916.9 ticks) is held rounded; the fraction is the
// simplest one whose frames last those ticks once rounded or truncated, which is the file's
// own fraction (26777/1000, 30000/1001, 25/1) wherever the file's rate had a small one.
#pragma once

#include <cstdint>

#include <tessera.h>

namespace tessera {

struct FrameRateFraction {
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;

    static FrameRateFraction Of(const FrameRate& rate);
    // The fraction nearest to `exact` whose numerator and denominator are both at most `limit`
    // (a best rational approximation).
    static FrameRateFraction Nearest(const FrameRateFraction& exact, std::int64_t limit);
};

} // namespace tessera
