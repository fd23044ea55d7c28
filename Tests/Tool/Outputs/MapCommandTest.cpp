/*
 * Runs the kerfix command line tool's map command on a small hand-made time map and checks its
 * exit code, stdout and stderr. Each test creates its own temporary folder and has WriteMap build
 * a CarveMap, save it as JSON there and return the path that goes on the command line. The tests
 * cover the text and JSON answers, the refusal of bad arguments and bad map files, and a stdout
 * that cannot be written. Exit code 2 goes with a bad argument, 3 with a file or output that
 * fails.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "TestClips.h"
#include "TimeMapFile.h"

namespace {

using KerfixTool::CarveMap;
using tessera::FrameRate;
using tessera::TickTime;

// 25 fps; frame 10 removed (the slice ending at the cut at 11), one frame inserted at 50.
std::string WriteMap(const KerfixTest::TemporaryFolder& folder)
{
    const FrameRate rate = FrameRate::FromFramesPerSecond(25);
    CarveMap::Settings settings;
    settings.frameRate = rate;
    settings.sampleRate = FrameRate::FromFramesPerSecond(48000);
    // Both lengths are 100 frames because the one removed and the one inserted cancel out: 100 - 1
    // + 1.
    settings.originalDuration = TickTime(100, rate);
    settings.carvedDuration = TickTime(100, rate);
    const CarveMap map =
        CarveMap::FromRanges(settings, {{TickTime(10, rate), TickTime(1, rate)}}, {{TickTime(50, rate), TickTime(1, rate)}},
                             {Kerfix::CarveCut{3, TickTime(11, rate), TickTime(1, rate), TickTime(), 0.5f, 0.0f},
                              Kerfix::CarveCut{4, TickTime(50, rate), TickTime(1, rate), TickTime(), 0.5f, 0.0f}},
                             {});
    const std::string path = folder.File("map.json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller hands the path to another process.
    std::ofstream(path) << KerfixTool::TimeMapFile::Write(map);
    return path;
}

TEST(MapCommand, PrintsWhereEachTimePlaysAfterTheCarve)
{
    KerfixTest::TemporaryFolder folder;
    const KerfixTest::CommandResult result =
        KerfixTest::RunKerfix({"map", WriteMap(folder), "0.2", "0.44s", "00:00:01.000", "00:00:02:05", "55f", "00:00:00:11"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Answers come in argument order. Frame 5 lies before the removal and stays; 11 and 25 move
    // one frame earlier; 55 loses one frame and gains one, so it stays too. The timecode
    // 00:00:02:05 is 2 * 25 + 5 = 55.
    EXPECT_EQ(result.out, "0.200s (5f) \u2192 0.200s (5f)\n"
                          "0.440s (11f) \u2192 0.400s (10f)\n"
                          "1.000s (25f) \u2192 0.960s (24f)\n"
                          "00:00:02:05 (55f) \u2192 00:00:02:05 (55f)\n" // timecode in, timecode out
                          "2.200s (55f) \u2192 2.200s (55f)\n"
                          "00:00:00:11 (11f) \u2192 00:00:00:10 (10f)\n");
}

TEST(MapCommand, PrintsTheSameAsJsonForAFrontEnd)
{
    KerfixTest::TemporaryFolder folder;
    const KerfixTest::CommandResult result =
        KerfixTest::RunKerfix({"map", WriteMap(folder), "0.44s", "00:00:02:05", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Comparing parsed values keeps whitespace and key order out of the test. Times are in seconds
    // even where the argument was a timecode.
    EXPECT_EQ(nlohmann::json::parse(result.out),
              nlohmann::json::parse(R"([{"time": 0.44, "frame": 11, "mapped_time": 0.4, "mapped_frame": 10},
                                        {"time": 2.2, "frame": 55, "mapped_time": 2.2, "mapped_frame": 55}])"));
}

TEST(MapCommand, RefusesChangesBadTimesAndBadMaps)
{
    KerfixTest::TemporaryFolder folder;
    const std::string map = WriteMap(folder);
    std::ofstream(folder.File("bad.json")) << "[]";
    nlohmann::json crafted = nlohmann::json::parse(std::ifstream(map));
    // The file stays well-formed and only this number is out of range, so the refusal must come
    // from the range check. It relies on WriteMap putting a range in the removed list.
    crafted["removed"][0]["duration_ticks"] = std::numeric_limits<std::int64_t>::max();
    std::ofstream(folder.File("crafted.json")) << crafted.dump();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        // A part of the expected error text, searched for in stderr and in the JSON error.
        const char* message;
    };
    // /dev/zero never ends, so it has to be refused before an attempt to read it whole. The last
    // time is one millisecond past the 1000 hour limit.
    const Case cases[] = {
        {{"map", map, "+2s"}, 2, "is a change, not a time"},
        {{"map", map, "10%"}, 2, "is a change, not a time"},
        {{"map", map, "soon"}, 2, "invalid duration 'soon'"},
        {{"map", folder.File("none.json"), "1"}, 3, "cannot be opened"},
        {{"map", folder.File("bad.json"), "1"}, 3, "is not a kerfix time map"},
        {{"map", map}, 2, "TIME is required"},
        {{"map", "/dev/zero", "1"}, 3, "/dev/zero: is not a regular file"},
        {{"map", folder.File("crafted.json"), "1"}, 3, "\"removed\"[0]: \"duration_ticks\" lies beyond 1000 hours"},
        {{"map", map, "1000:00:00.001"}, 2, "'1000:00:00.001' lies beyond 1000 hours"},
    };
    for (const Case& c : cases) {
        const KerfixTest::CommandResult result = KerfixTest::RunKerfix(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.back() << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        // With --json the same error, for a front end, on stdout.
        std::vector<std::string> asJson = c.arguments;
        asJson.push_back("--json");
        const KerfixTest::CommandResult json = KerfixTest::RunKerfix(asJson);
        EXPECT_EQ(json.exitCode, c.exitCode) << json.err;
        // With exceptions off, unparsable output gives a discarded value, which fails the
        // is_object check below instead of throwing. That check must be an ASSERT, since the
        // lookups after it need an object.
        const nlohmann::json error = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_TRUE(error.is_object()) << json.out;
        EXPECT_EQ(error["exit_code"], c.exitCode);
        EXPECT_NE(error["error"].get<std::string>().find(c.message), std::string::npos) << json.out;
    }
}

// A full stdout (here /dev/full) is an error, not a success that printed nothing.
TEST(MapCommand, AFullStdoutIsAnError)
{
    KerfixTest::TemporaryFolder folder;
    const std::string map = WriteMap(folder);
    for (const char* json : {"", "--json"}) {
        // The shell is needed for the redirection, and exec makes the exit code the tool's own.
        // The arguments after the script become $0, $1 and $2; $2 is unquoted so that an empty one
        // disappears instead of reaching the tool as an empty argument.
        const KerfixTest::CommandResult result = KerfixTest::RunCommand(
            {"sh", "-c", "exec \"$0\" map \"$1\" 0.44s 1 $2 > /dev/full", KERFIX_TOOL_PATH, map, json});
        EXPECT_EQ(result.exitCode, 3) << json << result.err;
        EXPECT_NE(result.err.find("kerfix: could not write the times to stdout (No space left on device)"),
                  std::string::npos)
            << result.err;
    }
}

} // namespace
