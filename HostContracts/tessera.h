// tessera: exact media time. TickTime counts signed 64-bit ticks, 254016000000 per second, a
// number every common frame and sample rate divides (24, 25, 30000/1001, 44100, 48000, ...).
//
// Rounding, chosen once for the whole host:
//   ToFrame32/ToFrame64   floor: the index of the frame that contains the time (so negative
//                         times go to the frame before); ToFrame32 saturates to 32 bits.
//   AlignToFrame          floor: the start of the frame that contains the time.
//   AlignToNearestFrame   the nearest frame boundary; a time exactly half-way goes up.
//   operator*(double)     truncates toward zero.
//   operator/(integer)    integer division (truncates toward zero).
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace tessera {

inline constexpr std::int64_t kTicksPerSecond = 254016000000;

class FrameRate {
public:
    // One frame's duration in ticks; must be positive.
    constexpr explicit FrameRate(std::int64_t ticksPerFrame = std::numeric_limits<std::int64_t>::max())
        : ticksPerFrame(ticksPerFrame)
    {
    }
    // Rate of `numerator` / `denominator` frames per second; the duration is rounded down
    // to whole ticks (exact for every rate whose frames are a whole number of ticks).
    static constexpr FrameRate FromFramesPerSecond(std::int64_t numerator, std::int64_t denominator = 1)
    {
        return FrameRate(kTicksPerSecond * denominator / numerator);
    }

    constexpr std::int64_t GetTicksPerFrame() const noexcept { return ticksPerFrame; }
    // Frames per second, for display only.
    constexpr double GetFramesPerSecond() const noexcept { return double(kTicksPerSecond) / double(ticksPerFrame); }
    constexpr auto operator<=>(const FrameRate&) const = default;

private:
    std::int64_t ticksPerFrame;
};

class TickTime {
public:
    constexpr TickTime() = default;
    // `frames` frames of `rate`.
    constexpr TickTime(std::int64_t frames, const FrameRate& rate) : ticks(frames * rate.GetTicksPerFrame()) {}
    static constexpr TickTime FromTicks(std::int64_t ticks)
    {
        TickTime t;
        t.ticks = ticks;
        return t;
    }
    // Seconds as a double, rounded to the nearest tick; for parsing user input only.
    static TickTime FromSeconds(double seconds);

    constexpr std::int64_t GetTicks() const noexcept { return ticks; }
    // Seconds, for display only.
    constexpr double ToSeconds() const noexcept { return double(ticks) / double(kTicksPerSecond); }

    constexpr TickTime operator+(const TickTime& o) const { return FromTicks(ticks + o.ticks); }
    constexpr TickTime operator-(const TickTime& o) const { return FromTicks(ticks - o.ticks); }
    constexpr TickTime operator-() const { return FromTicks(-ticks); }
    constexpr TickTime& operator+=(const TickTime& o) { ticks += o.ticks; return *this; }
    constexpr TickTime& operator-=(const TickTime& o) { ticks -= o.ticks; return *this; }
    // Scaled by a double, truncated toward zero.
    TickTime operator*(double factor) const { return FromTicks(static_cast<std::int64_t>(double(ticks) * factor)); }
    constexpr TickTime operator/(std::int64_t divisor) const { return FromTicks(ticks / divisor); }
    // The ratio of two times.
    constexpr double operator/(const TickTime& o) const { return double(ticks) / double(o.ticks); }
    constexpr auto operator<=>(const TickTime&) const = default;

    std::int32_t ToFrame32(const FrameRate& rate) const;
    std::int64_t ToFrame64(const FrameRate& rate) const;
    TickTime AlignToFrame(const FrameRate& rate) const;
    TickTime AlignToNearestFrame(const FrameRate& rate) const;

    static const TickTime kInvalid;
    static const TickTime kZero;

private:
    std::int64_t ticks = 0;
};

inline constexpr TickTime TickTime::kInvalid = TickTime::FromTicks(-101606400000000000);
inline constexpr TickTime TickTime::kZero = TickTime::FromTicks(0);

class TimeRange {
public:
    constexpr TimeRange() = default;
    static constexpr TimeRange CreateUsingDuration(const TickTime& start, const TickTime& duration)
    {
        TimeRange r;
        r.start = start;
        r.duration = duration;
        return r;
    }
    static constexpr TimeRange CreateUsingEnd(const TickTime& start, const TickTime& end)
    {
        return CreateUsingDuration(start, end - start);
    }
    constexpr const TickTime& GetStart() const noexcept { return start; }
    constexpr const TickTime& GetDuration() const noexcept { return duration; }
    constexpr TickTime GetEnd() const noexcept { return start + duration; }
    constexpr bool Contains(const TickTime& t) const noexcept { return start <= t && t < start + duration; }
    constexpr bool operator==(const TimeRange&) const = default;

private:
    TickTime start;
    TickTime duration;
};

namespace color {
// Colour-space description passed with frame requests; default-constructed means the
// sequence's working space.
struct ColorSpace {
    std::int32_t primaries = 0;
    std::int32_t transfer = 0;
    std::int32_t matrix = 0;
    bool operator==(const ColorSpace&) const = default;
};
// Gamut mapping controls passed with frame requests; value-initialised means none.
struct GamutMappingControls {
    float strength = 0.0f;
    bool enabled = false;
};
} // namespace color

} // namespace tessera
