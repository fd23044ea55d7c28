/*
 * Answers where given times of the uncarved sequence play after the carve, using a saved time map.
 * Run reads the map, then parses and range-checks each time, and only then maps and prints them,
 * so one bad time means no results at all. Each time travels with its TimeWording, so that the
 * answer is worded as the question was. Errors raised on the way end as an exit code and a
 * message.
 */
#include "MapCommand.h"

#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "ErrorReport.h"
#include "LongestProgramme.h"
#include "TargetDuration.h"
#include "TimeMapFile.h"
#include "TimeWording.h"
#include "ToolError.h"

namespace KerfixTool {

using tessera::TickTime;

namespace {

// In timecode when the time was given in timecode.
std::string Describe(const TickTime& time, const tessera::FrameRate& rate, const TimeWording& wording)
{
    char text[64];
    // The frame number is shown in both forms, so a result can be matched to a frame even where
    // the seconds are rounded to three decimals.
    const auto frames = static_cast<long long>(time.ToFrame64(rate));
    if (wording.IsTimecode()) return wording.Say(time) + " (" + std::to_string(frames) + "f)";
    std::snprintf(text, sizeof text, "%.3fs (%lldf)", time.ToSeconds(), frames);
    return text;
}

} // namespace

MapCommand::MapCommand(std::string mapPath, std::vector<std::string> times, bool json)
    : mapPath(std::move(mapPath)), times(std::move(times)), json(json)
{
}

ExitCode MapCommand::Run() const
{
    try {
        const CarveMap map = TimeMapFile::Read(mapPath);
        const CarveMap::Settings& settings = map.GetSettings();
        const tessera::FrameRate rate = settings.frameRate;
        std::vector<std::pair<TickTime, TimeWording>> parsed;
        for (const std::string& text : times) {
            // A leading sign or a trailing percent marks a relative form, which has no meaning for
            // a position. The test for empty text must come first, as front and back need a
            // character; empty text goes on to Parse.
            if (!text.empty() && (text.front() == '+' || text.front() == '-' || text.back() == '%'))
                throw ToolError(kExitUsage, "'" + text +
                                                "' is a change, not a time; give a time such as 12.5, "
                                                "00:00:12.500, timecode 00:00:12:12 or frames 312f");
            const TimeWording wording(text, rate, settings.timecodeStart, settings.dropFrame);
            // Timecode reads the source's clock, as the cut list and the timelines write it.
            TickTime time = TargetDuration::Parse(text, TickTime(), rate);
            // This limit applies to the time as typed, before the timecode start is taken off.
            if (time > kLongestProgramme)
                throw ToolError(kExitUsage, "'" + text + "' lies beyond " + std::to_string(kLongestProgrammeHours) +
                                                " hours; give a time of the sequence before the carve");
            // At 25 frames a second with a start of frame 90000, timecode 01:00:10:00 parses as
            // 3610 s and becomes 10 s from the sequence's start. Seconds and frame counts are
            // already measured from there.
            if (wording.IsTimecode()) time -= TickTime(settings.timecodeStart, rate);
            // Both ends are allowed, so the exact end of the input can be mapped. Timecode earlier
            // than the source's start has become negative by now and is refused here.
            if (time < TickTime() || settings.originalDuration < time)
                throw ToolError(kExitUsage, "'" + text + "' lies outside the input, which runs from " +
                                                Describe(TickTime(), rate, wording) + " to " +
                                                Describe(settings.originalDuration, rate, wording) +
                                                "; give a time within it");
            parsed.emplace_back(time, wording);
        }
        // Stays an empty array when no times were given, so the JSON output is still a valid
        // document.
        nlohmann::json mapped = nlohmann::json::array();
        for (const auto& [time, wording] : parsed) {
            const TickTime after = map.Map(time);
            if (!json) {
                std::cout << Describe(time, rate, wording) << " \u2192 " << Describe(after, rate, wording) << "\n";
                continue;
            }
            mapped.push_back({{"time", time.ToSeconds()},
                              {"frame", time.ToFrame64(rate)},
                              {"mapped_time", after.ToSeconds()},
                              {"mapped_frame", after.ToFrame64(rate)}});
        }
        if (json) std::cout << mapped.dump(2) << "\n";
        // Checked after the last write, so that results that never reached stdout don't end in a
        // success code. The last argument is false even when json is set, unlike in the handlers
        // below.
        if (const std::optional<std::string> problem = StandardOutputProblem())
            return ReportError(kExitBadInput, "could not write the times to stdout (" + *problem + ")", false);
        return kExitSuccess;
    } catch (const ToolError& e) {
        // A ToolError brings its own exit code; a TargetDurationError has none used here and
        // counts as wrong usage.
        return ReportError(e.code, e.what(), json);
    } catch (const TargetDurationError& e) {
        return ReportError(kExitUsage, e.what(), json);
    }
}

} // namespace KerfixTool
