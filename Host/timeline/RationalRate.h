// A frame or sample rate as an exact fraction of whole numbers (30000/1001 for NTSC video,
// never 29.97), for the interchange formats that write rates and times as fractions.
#pragma once

#include <cstdint>
#include <string>

#include <tessera.h>

namespace timeline {

class RationalRate {
public:
    // The rate whose unit lasts `rate`'s ticks per frame, reduced to lowest terms.
    explicit RationalRate(const tessera::FrameRate& rate);

    std::int64_t Numerator() const noexcept { return numerator; }
    std::int64_t Denominator() const noexcept { return denominator; }
    double ToDouble() const noexcept { return double(numerator) / double(denominator); }
    const tessera::FrameRate& GetFrameRate() const noexcept { return rate; }
    // Whole units nearest to `time` (half-way goes up).
    std::int64_t Round(const tessera::TickTime& time) const;
    // `time` in units of this rate, exact when it lies on the grid.
    double Units(const tessera::TickTime& time) const;
    // NTSC: a denominator of 1001 (23.976, 29.97, 59.94 ...).
    bool IsNtsc() const noexcept { return denominator == 1001; }
    // The whole number of frames a second that timecode counts: 30 for 29.97.
    std::int64_t Timebase() const noexcept;

    // The rate a file gives as a floating-point number, snapped to the exact rate it stands
    // for: 29.97 and 29.97002997 become 30000/1001, 25.0 becomes 25. Rates that are no whole
    // number of ticks a frame are rounded to the nearest tick.
    static tessera::FrameRate FromDouble(double framesPerSecond);

private:
    tessera::FrameRate rate;
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;
};

} // namespace timeline
