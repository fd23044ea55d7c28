/*
 * Reads a duration as typed, either absolute or as a change to the current one, into whole ticks.
 * Parse handles a leading sign and leaves the rest to ParseLength, which picks the form by its
 * suffix or its number of colons. The helpers take both the piece being read and the whole `text`,
 * so that each error quotes the full argument. Sum and Product guard the 64-bit tick count along
 * the way.
 */
#include "TargetDuration.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "tessera/Timecode.h"

namespace KerfixTool {

using tessera::FrameRate;
using tessera::Timecode;
using tessera::TickTime;

namespace {

constexpr std::string_view kForms =
    "use seconds (30, 29.97s), HH:MM:SS.mmm, timecode HH:MM:SS:FF, frames (900f), "
    "or a change (-10%, +2s)";

[[noreturn]] void Fail(std::string_view text, std::string_view why)
{
    throw TargetDurationError("invalid duration '" + std::string(text) + "': " + std::string(why) + "; " +
                              std::string(kForms));
}

// Sums and products of the non-negative parts of a duration; one that leaves 64 bits of ticks
// is refused.
std::int64_t Sum(std::int64_t a, std::int64_t b, std::string_view text)
{
    // Compares by subtraction, because adding first could overflow, which is undefined for signed
    // integers. This holds only while `a` is not negative.
    if (b > std::numeric_limits<std::int64_t>::max() - a) Fail(text, "too long");
    return a + b;
}

std::int64_t Product(std::int64_t a, std::int64_t b, std::string_view text)
{
    if (a != 0 && b > std::numeric_limits<std::int64_t>::max() / a) Fail(text, "too long");
    return a * b;
}

std::int64_t ParseWhole(std::string_view digits, std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is not a digit, so the end is compared too:
    // "12x" is refused rather than read as 12.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 0)
        Fail(text, "'" + std::string(digits) + "' is not a whole number");
    return value;
}

// Exact decimal seconds: 254016000000 ticks a second divide by 10^6, so six decimals are exact;
// further digits round to the nearest tick.
TickTime ParseSeconds(std::string_view number, std::string_view text)
{
    const std::size_t dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    if (whole.empty() && fraction.empty()) Fail(text, "no number");
    // Either side of the point may be missing: ".5" and "5." are both read, "." alone is not.
    const std::int64_t seconds = whole.empty() ? 0 : ParseWhole(whole, text);
    long double fractionTicks = 0;
    long double scale = tessera::kTicksPerSecond;
    for (char c : fraction) {
        if (c < '0' || c > '9') Fail(text, "'" + std::string(number) + "' is not a number");
        // `scale` is what one unit of the current digit is worth in ticks. For 29.97 the 9 adds
        // 228614400000 and the 7 adds 17781120000, on top of 29 whole seconds multiplied as
        // integers.
        scale /= 10;
        fractionTicks += (c - '0') * scale;
    }
    return TickTime::FromTicks(Sum(Product(seconds, tessera::kTicksPerSecond, text), std::llround(fractionTicks), text));
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the last character so that the final part is added too. Empty parts are
    // kept, and "1::2" then fails in ParseWhole.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

} // namespace

TickTime TargetDuration::ParseLength(std::string_view text, const FrameRate& frameRate)
{
    if (text.empty()) Fail(text, "empty");
    // 900f at 30 frames per second is 900 times 8467200000 ticks, exactly 30 s.
    if (text.back() == 'f')
        return TickTime::FromTicks(Product(ParseWhole(text.substr(0, text.size() - 1), text), frameRate.GetTicksPerFrame(), text));
    if (text.back() == 's') return ParseSeconds(text.substr(0, text.size() - 1), text);

    const bool dropFrame = text.find(';') != std::string_view::npos;
    std::string normalised(text);
    for (char& c : normalised)
        if (c == ';') c = ':';
    // The parts are views into `normalised`, which must outlive them and not change from here on.
    const std::vector<std::string_view> parts = Split(normalised, ':');
    if (parts.size() == 1) return ParseSeconds(text, text);
    // Four parts make a timecode. Its fields become one frame number, which is then multiplied by
    // the ticks of a frame, so the result lies on the frame grid. Hours have no upper limit other
    // than the overflow checks.
    if (parts.size() == 4) {
        const std::int64_t base = Timecode::FramesPerSecondOf(frameRate);
        const std::int64_t h = ParseWhole(parts[0], text), m = ParseWhole(parts[1], text),
                           s = ParseWhole(parts[2], text), f = ParseWhole(parts[3], text);
        if (m >= 60 || s >= 60) Fail(text, "minutes and seconds must be below 60");
        if (f >= base) Fail(text, "the frame number must be below " + std::to_string(base) + " at this frame rate");
        if (dropFrame && !Timecode::CanDropFramesAt(base)) Fail(text, "drop-frame timecode needs 29.97 or 59.94 frames per second");
        const std::optional<std::int64_t> number = Timecode::FrameNumber(h, m, s, f, base, dropFrame);
        if (!number) Fail(text, "too long");
        return TickTime::FromTicks(Product(*number, frameRate.GetTicksPerFrame(), text));
    }
    if (dropFrame) Fail(text, "';' only separates the frames of a timecode");
    if (parts.size() > 3) Fail(text, "too many ':'");
    TickTime total;
    std::int64_t unit = 1;
    // Goes from the last part to the first, with `unit` growing from 1 to 60 to 3600: 1:02:03.5
    // adds 3.5 s, 120 s and 3600 s, giving 3723.5 s. Only the last part may have a fraction.
    for (std::size_t i = parts.size(); i-- > 0;) {
        const TickTime part = i + 1 == parts.size()
                                  ? ParseSeconds(parts[i], text)
                                  : TickTime::FromTicks(Product(ParseWhole(parts[i], text), tessera::kTicksPerSecond, text));
        // Applies to the middle of three parts. The leading part is free, so 90:00 is ninety
        // minutes.
        if (i + 1 != parts.size() && i != 0 && part >= TickTime::FromTicks(60 * tessera::kTicksPerSecond))
            Fail(text, "minutes must be below 60");
        total = TickTime::FromTicks(Sum(total.GetTicks(), Product(part.GetTicks(), unit, text), text));
        unit *= 60;
    }
    return total;
}

TickTime TargetDuration::Parse(std::string_view text, const TickTime& current, const FrameRate& frameRate)
{
    if (text.empty()) Fail(text, "empty");
    const char sign = text.front();
    if (sign != '+' && sign != '-') return ParseLength(text, frameRate);

    const std::string_view change = text.substr(1);
    TickTime amount;
    if (!change.empty() && change.back() == '%') {
        // Borrows the seconds parser for the percentage, so 10% arrives as the ticks of 10 s.
        // Dividing by 100 times the ticks of a second takes that out again: 10% of 60 s is 6 s,
        // and -10% gives 54 s.
        const TickTime percent = ParseSeconds(change.substr(0, change.size() - 1), text);
        const long double ticks =
            static_cast<long double>(current.GetTicks()) * percent.GetTicks() / (100.0L * tessera::kTicksPerSecond);
        // Checked before rounding, since llround gives no dependable value for a number beyond 64
        // bits.
        if (!(ticks < 9223372036854775807.0L)) Fail(text, "too long");
        amount = TickTime::FromTicks(std::llround(ticks));
    } else {
        // A change takes each absolute form as well: +2s, +48f or +00:00:02:00.
        amount = ParseLength(change, frameRate);
    }
    return sign == '+' ? TickTime::FromTicks(Sum(current.GetTicks(), amount.GetTicks(), text)) : current - amount;
}

} // namespace KerfixTool
