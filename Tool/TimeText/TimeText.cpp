#include "TimeText.h"

#include <cmath>
#include <cstdio>

namespace KerfixTool {

std::string Seconds(const tessera::TickTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", t.ToSeconds());
    return text;
}

std::string Timecode(const tessera::TickTime& t, const tessera::FrameRate& rate, std::int64_t startFrame, bool dropFrame)
{
    const std::int64_t base = std::max<std::int64_t>(1, std::llround(rate.GetFramesPerSecond()));
    const std::int64_t day = base * 86400;
    std::int64_t number = (startFrame + t.ToFrame64(rate)) % day;
    if (number < 0) number += day;
    dropFrame = dropFrame && base % 30 == 0;
    if (dropFrame) {
        // Frames counted back into the numbers they are labelled with.
        const std::int64_t dropped = base / 15;
        const std::int64_t perMinute = base * 60 - dropped, perTenMinutes = base * 600 - dropped * 9;
        const std::int64_t tens = number / perTenMinutes, rest = number % perTenMinutes;
        number += dropped * 9 * tens + (rest > dropped ? dropped * ((rest - dropped) / perMinute) : 0);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", static_cast<long long>(number / (base * 3600) % 24),
                  static_cast<long long>(number / (base * 60) % 60), static_cast<long long>(number / base % 60),
                  dropFrame ? ';' : ':', static_cast<long long>(number % base));
    return text;
}

} // namespace KerfixTool
