/*
 * Checks that a time map survives being written to a JSON file and read back, and that files which
 * cannot be a carve are refused with a message saying why. The first test compares a map field by
 * field, and by mapping times through both copies. The others write broken files and look for a
 * piece of the expected message in the ToolError. The last one starts from a file that reads and
 * makes one change to it per case, so each refusal can be put down to that change.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "Support/CommandRunner.h"
#include "TimeMapFile.h"
#include "ToolError.h"

namespace {

using KerfixTool::CarveMap;
using KerfixTool::TimeMapFile;
using tessera::FrameRate;
using tessera::TickTime;

TEST(TimeMapFile, ReadsBackWhatItWroteExactly)
{
    // A rate that is no whole number of frames a second, yet exact in ticks: at 254016000000 ticks
    // a second, a frame lasts 8475667200. Times can therefore be compared for equality, without a
    // tolerance.
    const FrameRate ntsc = FrameRate::FromFramesPerSecond(30000, 1001);
    CarveMap::Settings settings;
    settings.frameRate = ntsc;
    settings.sampleRate = FrameRate::FromFramesPerSecond(44100);
    settings.originalDuration = TickTime(900, ntsc);
    settings.carvedDuration = TickTime(871, ntsc);
    Kerfix::CarveCut removal{1, TickTime(31, ntsc), TickTime(1, ntsc), TickTime(4, ntsc), 0.25f, 0.0f};
    // FLT_MAX is the action of a frame that was not measured; it has to come back as the same
    // float, although it is written as text.
    Kerfix::CarveCut unmeasured{3, TickTime(62, ntsc), TickTime(1, ntsc), TickTime(), FLT_MAX, 0.0f};
    Kerfix::CarveCut insertion{4, TickTime(90, ntsc), TickTime(1, ntsc), TickTime(), 1.5f, 0.0f};
    // Placed on samples and not on frames, so a reader that rounded times to frames would fail the
    // comparison below.
    Kerfix::CarveCut audio{1,
                           TickTime(45601, settings.sampleRate),
                           TickTime(211, settings.sampleRate),
                           TickTime(882, settings.sampleRate),
                           0.0f,
                           0.875f};
    // The removed ranges end where their cuts lie: the cut at frame 31 goes with [30, 31), the one
    // at 62 with [61, 62). The insertion starts at its cut, frame 90.
    const CarveMap written = CarveMap::FromRanges(
        settings, {{TickTime(30, ntsc), TickTime(1, ntsc)}, {TickTime(61, ntsc), TickTime(1, ntsc)}},
        {{TickTime(90, ntsc), TickTime(1, ntsc)}}, {removal, unmeasured, insertion}, {audio});

    KerfixTest::TemporaryFolder folder;
    const std::string path = folder.File("map.json");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(path) << TimeMapFile::Write(written);
    const CarveMap read = TimeMapFile::Read(path);

    EXPECT_EQ(read.GetSettings().frameRate, ntsc);
    EXPECT_EQ(read.GetSettings().sampleRate, settings.sampleRate);
    EXPECT_EQ(read.GetSettings().originalDuration, settings.originalDuration);
    EXPECT_EQ(read.GetSettings().carvedDuration, settings.carvedDuration);
    ASSERT_EQ(read.Removed().size(), 2u);
    ASSERT_EQ(read.Inserted().size(), 1u);
    ASSERT_EQ(read.VideoCuts().size(), 3u);
    ASSERT_EQ(read.AudioCuts().size(), 1u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Kerfix::CarveCut& a = written.VideoCuts()[i];
        const Kerfix::CarveCut& b = read.VideoCuts()[i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.duration, b.duration);
        EXPECT_EQ(a.transitionDuration, b.transitionDuration);
        EXPECT_EQ(a.action, b.action);
    }
    EXPECT_EQ(read.AudioCuts()[0].score, 0.875f);
    EXPECT_EQ(read.AudioCuts()[0].time, audio.time);
    // The 120 frames take in both removals and the insertion, with the stretches before, between
    // and after them.
    for (std::int64_t frame = 0; frame < 120; ++frame)
        EXPECT_EQ(read.Map(TickTime(frame, ntsc)), written.Map(TickTime(frame, ntsc))) << frame;
}

TEST(TimeMapFile, SaysWhatIsWrongWithAFileItCannotRead)
{
    struct Case {
        const char* contents;
        const char* message;
    };
    // Each entry gets one step further than the one before: valid JSON, then a version, a known
    // version, the right tick rate, and at last a frame rate that cannot be parsed.
    const Case cases[] = {
        {"not json", "is not JSON"},
        {"{\"removed\": []}", "is not a kerfix time map"},
        {"{\"kerfix_time_map\": 9}", "version 9"},
        {"{\"kerfix_time_map\": 1, \"ticks_per_second\": 1000}", "counts ticks at another rate"},
        {"{\"kerfix_time_map\": 1, \"ticks_per_second\": 254016000000, \"frame_rate\": \"fast\"}", "\"frame_rate\""},
    };
    KerfixTest::TemporaryFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.File("map.json");
        std::ofstream(path) << c.contents;
        try {
            // Has to throw; the line after it is reached only if the file was accepted.
            TimeMapFile::Read(path);
            ADD_FAILURE() << c.contents;
        } catch (const KerfixTool::ToolError& e) {
            EXPECT_EQ(e.code, KerfixTool::kExitBadInput);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file that does not exist is reported as a ToolError too.
    EXPECT_THROW(TimeMapFile::Read(folder.File("absent.json")), KerfixTool::ToolError);
}

// Crafted or damaged slices and cuts: each is refused naming the entry, before any time is
// mapped through them.
TEST(TimeMapFile, RefusesSlicesAndCutsThatCannotBeACarve)
{
    const FrameRate rate = FrameRate::FromFramesPerSecond(25);
    CarveMap::Settings settings;
    settings.frameRate = rate;
    settings.sampleRate = FrameRate::FromFramesPerSecond(48000);
    settings.originalDuration = TickTime(100, rate);
    settings.carvedDuration = TickTime(99, rate);
    // Written by the code under test and parsed again, so the cases can change single fields by
    // name without spelling out the format.
    const nlohmann::json valid = nlohmann::json::parse(TimeMapFile::Write(CarveMap::FromRanges(
        settings, {{TickTime(10, rate), TickTime(1, rate)}, {TickTime(20, rate), TickTime(1, rate)}},
        {{TickTime(50, rate), TickTime(1, rate)}},
        {Kerfix::CarveCut{3, TickTime(11, rate), TickTime(1, rate), TickTime(), 0.5f, 0.0f}}, {})));
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // 10160640000 ticks at 25 frames a second; the cases use it to place slices by frame.
    const std::int64_t frame = rate.GetTicksPerFrame();
    // change edits a copy of the valid file in place; message is the part of the error that names
    // the entry and the reason.
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        const char* message;
    };
    // The slices are [10, 11) and [20, 21) removed and [50, 51) inserted, in a sequence of 100
    // frames. Moving the second to frame 10.5 makes it overlap the first, and moving it to 100
    // makes it end at 101. The two rates fail in opposite ways: dividing the ticks of a second by
    // INT64_MAX leaves 0 for a frame, while multiplying by it overflows.
    const Case cases[] = {
        {"a crafted duration_ticks of INT64_MAX", [&](nlohmann::json& j) { j["removed"][1]["duration_ticks"] = kMax; },
         "\"removed\"[1]: \"duration_ticks\" lies beyond 1000 hours"},
        {"an inserted duration_ticks of INT64_MAX", [&](nlohmann::json& j) { j["inserted"][0]["duration_ticks"] = kMax; },
         "\"inserted\"[0]: \"duration_ticks\" lies beyond 1000 hours"},
        {"a negative start", [&](nlohmann::json& j) { j["removed"][0]["start_ticks"] = -frame; },
         "\"removed\"[0]: \"start_ticks\" is negative"},
        {"a negative duration", [&](nlohmann::json& j) { j["inserted"][0]["duration_ticks"] = -frame; },
         "\"inserted\"[0]: \"duration_ticks\" is negative"},
        {"an empty slice", [&](nlohmann::json& j) { j["removed"][0]["duration_ticks"] = 0; },
         "\"removed\"[0]: the slice is empty"},
        {"overlapping removed slices", [&](nlohmann::json& j) { j["removed"][1]["start_ticks"] = 10 * frame + frame / 2; },
         "\"removed\"[1]: the slice starts before the one before it ends"},
        {"slices out of order",
         [&](nlohmann::json& j) { std::swap(j["removed"][0], j["removed"][1]); },
         "\"removed\"[1]: the slice starts before the one before it ends"},
        {"a removed slice past the end", [&](nlohmann::json& j) { j["removed"][1]["start_ticks"] = 100 * frame; },
         "\"removed\"[1]: the slice lies past the sequence's end"},
        {"an insertion past the end", [&](nlohmann::json& j) { j["inserted"][0]["start_ticks"] = 101 * frame; },
         "\"inserted\"[0]: the slice lies past the sequence's end"},
        {"insertions adding up past 1000 hours",
         [&](nlohmann::json& j) {
             // 900 hours is within the limit for one slice, so only the sum of the two, 1800
             // hours, goes over 1000. The message therefore names the list and no entry.
             j["inserted"][0]["duration_ticks"] = 900LL * 3600 * tessera::kTicksPerSecond;
             j["inserted"].push_back(j["inserted"][0]);
         },
         "\"inserted\": the slices add up to more than 1000 hours"},
        {"a negative original duration", [&](nlohmann::json& j) { j["original_duration_ticks"] = -1; },
         "\"original_duration_ticks\" is negative"},
        {"a cut at INT64_MAX", [&](nlohmann::json& j) { j["video_cuts"][0]["time_ticks"] = kMax; },
         "\"video_cuts\"[0]: \"time_ticks\" lies beyond 1000 hours"},
        {"a rate of no ticks a frame", [&](nlohmann::json& j) { j["frame_rate"] = "9223372036854775807/1"; },
         "\"frame_rate\" is not a rate"},
        {"a rate whose ticks overflow", [&](nlohmann::json& j) { j["sample_rate"] = "48000/9223372036854775807"; },
         "\"sample_rate\" is not a rate"},
    };
    KerfixTest::TemporaryFolder folder;
    const std::string path = folder.File("map.json");
    std::ofstream(path) << valid.dump();
    // Shows that the unchanged file is accepted; otherwise the cases could be refused for a reason
    // they share.
    EXPECT_EQ(TimeMapFile::Read(path).Removed().size(), 2u) << "the file before the change reads";
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes do not add up.
        nlohmann::json changed = valid;
        c.change(changed);
        std::ofstream(path, std::ios::trunc) << changed.dump();
        try {
            TimeMapFile::Read(path);
            ADD_FAILURE() << c.name << ": read";
        } catch (const KerfixTool::ToolError& e) {
            EXPECT_EQ(e.code, KerfixTool::kExitBadInput) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

} // namespace
