// The --to parser. The first byte picks the frame rate and the present duration, the rest is
// the text. Every text gives a duration or raises TargetDurationError, and a duration written
// without a sign is never negative.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Require.h"
#include "TargetDuration.h"

namespace {

using tessera::FrameRate;
using tessera::TickTime;

const FrameRate kRates[] = {
    FrameRate::FromFramesPerSecond(24),         FrameRate::FromFramesPerSecond(25),
    FrameRate::FromFramesPerSecond(30000, 1001), FrameRate::FromFramesPerSecond(60000, 1001),
    FrameRate::FromFramesPerSecond(50),         FrameRate::FromFramesPerSecond(1),
    FrameRate::FromFramesPerSecond(120),        FrameRate::FromFramesPerSecond(24000, 1001),
};
const TickTime kCurrent[] = {TickTime(), TickTime::FromSeconds(1.0), TickTime::FromSeconds(5400.0),
                             TickTime::FromTicks(tessera::kTicksPerSecond * 36000000)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const FrameRate& rate = kRates[data[0] % std::size(kRates)];
    const TickTime& current = kCurrent[(data[0] / std::size(kRates)) % std::size(kCurrent)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        const TickTime target = KerfixTool::TargetDuration::Parse(text, current, rate);
        if (!text.empty() && text.front() != '+' && text.front() != '-')
            KerfixFuzz::Require(target >= TickTime(), "a duration without a sign is not negative");
    } catch (const KerfixTool::TargetDurationError&) {
    }
    return 0;
}
