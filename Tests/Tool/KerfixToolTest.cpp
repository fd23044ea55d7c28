// The kerfix program run as a user runs it, on clips made with FFmpeg's own generator and
// checked with FFmpeg's own probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "TestClips.h"

namespace {

using KerfixTest::CommandResult;
using KerfixTest::MakeTestClip;
using KerfixTest::MeanDifference;
using KerfixTest::RunKerfix;
using KerfixTest::RunCommand;
using KerfixTest::TemporaryFolder;
using KerfixTest::TestClip;
using KerfixTest::Thumbnails;

// Frame rates come here in two forms: a plain number such as "25", read as it stands, or a
// fraction such as "30000/1001", whose parts are divided to give 29.97.
double RateValue(const std::string& rate)
{
    const std::size_t slash = rate.find('/');
    return slash == std::string::npos ? std::stod(rate) : std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
}

// What ffprobe says of an output. The -1 defaults stay when the file has no stream of that kind,
// so a missing stream can't pass for one of zero length.
struct Probe {
    std::int64_t videoFrames = -1;
    double videoDuration = -1;
    double audioDuration = -1;
    int width = 0, height = 0;
    std::string rate;
};

// Reads the first facts a check needs from the finished file rather than from kerfix's own report.
// With several streams of one kind, the last one listed wins.
Probe ProbeFile(const std::string& path)
{
    // -count_frames makes ffprobe decode the video and fill nb_read_frames, so the count is of
    // frames that really decode, not a figure taken from the container's header.
    const CommandResult probed = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one.
    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    const nlohmann::json parsed = nlohmann::json::parse(probed.out);
    Probe probe;
    for (const auto& stream : parsed["streams"]) {
        if (stream["codec_type"] == "video") {
            // ffprobe writes counts and durations as JSON strings, hence the conversions, but
            // width and height as numbers.
            probe.videoFrames = std::stoll(stream["nb_read_frames"].get<std::string>());
            probe.videoDuration = std::stod(stream["duration"].get<std::string>());
            probe.width = stream["width"];
            probe.height = stream["height"];
            probe.rate = stream["r_frame_rate"];
        } else if (stream["codec_type"] == "audio") {
            probe.audioDuration = std::stod(stream["duration"].get<std::string>());
        }
    }
    return probe;
}

// One clip and the share of its frames to come out: a ratio below 1 makes kerfix remove frames,
// one above 1 makes it insert them.
struct CarveCase {
    const char* name;
    TestClip clip;
    double ratio;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of CarveCase; without
// it a failure would show the parameter as raw bytes.
void PrintTo(const CarveCase& c, std::ostream* out)
{
    *out << c.name;
}

class KerfixToolCarve : public ::testing::TestWithParam<CarveCase> {};

// Checks length and format first, then uses the reported cuts to work out which old frame each new
// frame should show and compares the pictures.
TEST_P(KerfixToolCarve, OutputHasTheTargetLengthAndTheSourceContentAwayFromCuts)
{
    const CarveCase& c = GetParam();
    TemporaryFolder folder;
    const std::string input = folder.File("in.mp4"), output = folder.File("out.mp4");
    MakeTestClip(input, c.clip);
    const double rate = RateValue(c.clip.rate);
    // Both counts are rounded to whole frames: 4 s at 30000/1001 is 119.88, so 120 frames, and a
    // ratio of 0.9 then asks for 108. For 75 frames, 67.5 rounds up to 68.
    const std::int64_t inputFrames = std::llround(c.clip.seconds * rate);
    const std::int64_t targetFrames = std::llround(inputFrames * c.ratio);
    const CommandResult carved =
        RunKerfix({"carve", input, "--to", std::to_string(targetFrames) + "f", "-o", output, "--json", "--quiet"});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    // --quiet must silence the error stream wholly, and --json must leave one JSON document on
    // standard output, or the parse below throws.
    EXPECT_TRUE(carved.err.empty()) << carved.err;
    const nlohmann::json result = nlohmann::json::parse(carved.out);

    const Probe probe = ProbeFile(output);
    // Without a picture the frames of --to count at 25 a second, so the sound-only case asks for
    // 90 frames and expects 3.6 s.
    const double targetSeconds = double(targetFrames) / (c.clip.video ? rate : 25.0);
    if (c.clip.video) {
        EXPECT_NEAR(double(probe.videoFrames), double(targetFrames), 1.0);
        EXPECT_EQ(probe.width, c.clip.width);
        EXPECT_EQ(probe.height, c.clip.height);
        // ffprobe gives r_frame_rate as a fraction even for whole rates, so "25" must be compared
        // as "25/1", while "30000/1001" matches as it is.
        EXPECT_EQ(probe.rate, c.clip.rate.find('/') == std::string::npos ? c.clip.rate + "/1" : c.clip.rate);
    }
    if (c.clip.audio) {
        // With a picture the sound may miss the target by one and a half frames, 60 ms at 25 a
        // second; sound alone has 50 ms.
        EXPECT_NEAR(probe.audioDuration, targetSeconds, c.clip.video ? 1.5 / rate : 0.05);
    }
    // What follows compares pictures, so the sound-only case ends here.
    if (!c.clip.video) return;

    // New frame n shows old frame n plus the removals (less the insertions) made before it; the
    // edit at a cut point takes the frame before it. Frames near a cut are left out (dissolves).
    std::vector<std::int64_t> cutsNew;
    bool removing = targetFrames < inputFrames;
    // k counts the edits already passed, which gives the right shift only if the report lists its
    // cuts in time order.
    std::int64_t k = 0;
    for (const auto& cut : result["cuts"]) {
        const std::int64_t old = std::llround(cut["time"].get<double>() * rate);
        // Turns a cut's old frame number into the new frame where its effect starts. Removals at
        // old frames 20 and 50 give 19 and 48, since old frames 19 and 49 are gone; insertions at
        // the same places give 20 and 51.
        cutsNew.push_back(removing ? old - 1 - k : old + k);
        ++k;
    }
    const auto in = Thumbnails(input), out = Thumbnails(output);
    // The loop below indexes by thumbnail, so there must be exactly one for each decoded video
    // frame.
    ASSERT_EQ(std::int64_t(out.size()), probe.videoFrames);
    int compared = 0;
    for (std::int64_t n = 0; n < std::int64_t(out.size()); ++n) {
        std::int64_t before = 0;
        bool near = false;
        for (std::int64_t cut : cutsNew) {
            if (std::llabs(cut - n) <= 3) near = true;
            // An edit at n itself counts as made. With removals starting at 19 and 48, new frame
            // 30 has one before it and shows old frame 31, and new frame 48 has two and shows old
            // frame 50.
            if (cut <= n) ++before;
        }
        const std::int64_t old = removing ? n + before : n - before;
        // The first and last input frames are left out along with those near a cut, which also
        // keeps the index into the input's thumbnails in range.
        if (near || old < 1 || old + 1 >= std::int64_t(in.size())) continue;
        EXPECT_LT(MeanDifference(out[n], in[old]), 4.0) << "new frame " << n << " against old frame " << old;
        ++compared;
    }
    // Guards against a pass with almost nothing compared: when cuts lie close together, most
    // frames can count as near one. For 100 input frames more than 20 must have been compared.
    EXPECT_GT(compared, inputFrames / 5);
}

// The two flags after the size stand for sound and picture. The odd size goes with yuv444p because
// 4:2:0 video halves the chroma in both directions and needs even sides. The names must be unique
// and hold only letters, digits or underscores, as GoogleTest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Clips, KerfixToolCarve,
    ::testing::Values(CarveCase{"Pal90", {"25", 4.0, 320, 180}, 0.9}, CarveCase{"Pal110", {"25", 4.0, 320, 180}, 1.1},
                      CarveCase{"Ntsc90", {"30000/1001", 4.0, 320, 180}, 0.9},
                      CarveCase{"Ntsc110", {"30000/1001", 4.0, 320, 180}, 1.1},
                      CarveCase{"OddSizeNoAudio", {"25", 3.0, 181, 97, false, true, "yuv444p"}, 0.9},
                      CarveCase{"AudioOnly", {"25", 4.0, 0, 0, true, false}, 0.9}),
    [](const ::testing::TestParamInfo<CarveCase>& info) { return std::string(info.param.name); });

// Gives each test its own folder with a two-second clip in it, so files left by one test can't
// hide or cause a failure in another.
class KerfixToolErrors : public ::testing::Test {
protected:
    void SetUp() override { MakeTestClip(clip, TestClip{"25", 2.0, 160, 90}); }
    // No file but the ones the test made is left in the folder.
    void ExpectOnlyInputs(const std::vector<std::string>& inputs)
    {
        // Directory order is unspecified, so both lists are sorted before they are compared, and
        // callers may name the files in any order.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = inputs;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }

    // Must stay above the clip's path: members are initialised in the order they are declared, and
    // that path is built from the folder.
    TemporaryFolder folder;
    std::string clip = folder.File("clip.mp4");
};

// Runs a table of bad requests, each in plain form and again as JSON, and looks at the folder once
// at the end, so a file left by any of the runs shows up there.
TEST_F(KerfixToolErrors, EachFaultHasItsMessageAndExitCodeAndLeavesNoFile)
{
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before kerfix opens the file.
    std::ofstream(folder.File("notes.txt")) << "not a video";
    const std::string ntsc = folder.File("ntsc.mp4");
    MakeTestClip(ntsc, TestClip{"30000/1001", 2.0, 160, 90});
    const std::string silent = folder.File("silent.mp4");
    MakeTestClip(silent, TestClip{"25", 2.0, 160, 90, false});
    std::ofstream(folder.File("taken.mp4")) << "keep me";
    // The text in says is searched for within the message, so most rows give just the telling
    // part. In the row that gives the whole sentence the figures fit together: 12 frames and 39
    // cuts make 51, and 51 less the 10 that fit leaves 41, which is 00:00:01:16 at 25 a second.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        {{"carve", folder.File("missing.mp4"), "--to", "1s", "-o", folder.File("o.mp4")}, 3, "no such file"},
        {{"carve", folder.File("notes.txt"), "--to", "1s", "-o", folder.File("o.mp4")}, 3, "notes.txt"},
        {{"carve", clip, "--to", "soon", "-o", folder.File("o.mp4")}, 2, "invalid duration 'soon'"},
        {{"carve", clip, "--to", "0", "-o", folder.File("o.mp4")}, 4, "longer than 0"},
        {{"carve", clip, "--to", "-3s", "-o", folder.File("o.mp4")}, 4, "longer than 0"},
        {{"carve", clip, "--to", "0.5s", "-o", folder.File("o.mp4")}, 4, "at most about"},
        {{"carve", clip, "--to", "00:00:00:12", "-o", folder.File("o.mp4")}, 4,
         "cannot reach 00:00:00:12: that needs 39 one-frame cuts and at most about 10 fit; try a target of "
         "00:00:01:16 or longer"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("taken.mp4")}, 2, "use --force"},
        {{"carve", clip, "--to", "1s", "-o", clip, "--force"}, 2, "the output is the input"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.avi")}, 2, "use .mp4, .mov or .mkv"},
        {{"carve", silent, "--to", "1s", "-o", folder.File("o.m4a")}, 2,
         "o.m4a: holds sound alone, and " + silent + " has none; name the output .mp4, .mov or .mkv"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("no/such/o.mp4")}, 3, "no such folder"},
        {{"carve", clip, "--to", "1s", "-o", folder.Path()}, 2, "is a folder"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.mp4"), "--preset", "fastest"}, 2, "--preset: fastest"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.mp4"), "--transition", "wipe"}, 2, "--transition: wipe"},
        {{"carve", clip, "--to", "1s"}, 2, "--output"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.mp4"), "--set", "EditChunkSize=-1"}, 2, "out of range"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.mp4"), "--set", "EditChunkSize="}, 2, "empty"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.mp4"), "--set", "MaxDeviation=lots"}, 2, "not a number"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.mp4"), "--set", "NumTransitionFrames=1e9"}, 2,
         "not a whole number"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.mp4"), "--set", "Speed=2"}, 2, "unknown key"},
        {{"carve", clip, "--to", "1s", "-o", folder.File("o.mp4"), "--set", "MaxSyncOffset=soon"}, 2, "seconds or off"},
        // At 29.97 frames per second no sound edit lands exactly on a picture edit.
        {{"carve", ntsc, "--to", "-10%", "-o", folder.File("o.mp4"), "--set", "MaxSyncOffset=0"}, 4,
         "cannot keep the sound within 0 ms of its picture"},
        {{"carve", clip, "--to", "1.9s", "-o", folder.File("o.mp4"), "--protect", "0-1.8s"}, 4,
         "outside the ranges kept by --protect"},
        {{"carve", clip, "--to", "1.9s", "-o", folder.File("o.mp4"), "--protect", "5-6"}, 2,
         "starts after the input's end"},
        {{"frobnicate"}, 2, "subcommand"},
    };
    for (const Case& c : cases) {
        const CommandResult result = RunKerfix(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << " " << c.arguments.back() << "\n" << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // A front end that asks for JSON reads the error there, with no progress mixed in.
        std::vector<std::string> asJson = c.arguments;
        // Added at the end, so the same request runs again with the same fault; even the unknown
        // subcommand must then answer in JSON.
        asJson.insert(asJson.end(), {"--json", "--progress", "machine"});
        const CommandResult json = RunKerfix(asJson);
        EXPECT_EQ(json.exitCode, c.exitCode) << json.err;
        // The last argument turns exceptions off: output that is not JSON gives a discarded value,
        // so the check below fails and prints it instead of ending the test.
        const nlohmann::json error = nlohmann::json::parse(json.out, nullptr, false);
        // is_object comes first because value() throws on anything else. The defaults make a
        // missing field a plain mismatch.
        EXPECT_TRUE(error.is_object() && error.value("exit_code", -1) == c.exitCode &&
                    error.value("error", std::string()).find(c.says) != std::string::npos)
            << json.out;
    }
    ExpectOnlyInputs({"clip.mp4", "notes.txt", "ntsc.mp4", "silent.mp4", "taken.mp4"});
    // The folder listing shows that the file still exists, but only its content shows that the
    // refused run did not overwrite it.
    std::ifstream taken(folder.File("taken.mp4"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "keep me");
}

// An interrupt in the middle of the work must end with a message and leave no partial output, with
// the inputs untouched.
TEST_F(KerfixToolErrors, InterruptCancelsAndWritesNothing)
{
    const std::string longer = folder.File("long.mp4");
    // Thirty seconds at this size make the carve long enough to be still at work 700 ms after it
    // starts; a shorter clip could finish first and exit with 0.
    MakeTestClip(longer, TestClip{"25", 30.0, 640, 360});
    const CommandResult result = RunCommand({KERFIX_TOOL_PATH, "carve", longer, "--to", "-10%", "-o", folder.File("o.mp4")},
                                            std::chrono::milliseconds(700));
    // 130 is the usual code for a program stopped by Ctrl-C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_NE(result.err.find("cancelled"), std::string::npos) << result.err;
    ExpectOnlyInputs({"clip.mp4", "long.mp4"});
}

// The held middle third, where the cuts go first, is protected: every cut lands outside it and
// the target is still reached.
TEST(KerfixTool, ProtectedStretchesGetNoCut)
{
    TemporaryFolder folder;
    const std::string clip = folder.File("clip.mp4"), output = folder.File("out.mp4");
    MakeTestClip(clip, TestClip{"25", 6.0, 320, 180});
    const CommandResult carved =
        RunKerfix({"carve", clip, "--to", "-8f", "-o", output, "--json", "--protect", "00:00:02:00-00:00:04:00"});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    const nlohmann::json result = nlohmann::json::parse(carved.out);
    // The clip has 6 × 25 = 150 frames and the target is eight fewer, so eight cuts of one frame
    // each, and 142 frames left in the output.
    ASSERT_EQ(result["cuts"].size(), 8u);
    for (const auto& cut : result["cuts"]) {
        const double time = cut["time"], duration = cut["duration"];
        // A cut must clear the range by its own length on either side: with 0.04 s cuts, times up
        // to 1.96 s or from 4.04 s pass. The 1e-9 absorbs floating-point error at the borders.
        EXPECT_TRUE(time + duration <= 2.0 + 1e-9 || time - duration >= 4.0 - 1e-9) << time;
    }
    EXPECT_EQ(ProbeFile(output).videoFrames, 142);
}

// --to lands on the nearest frame, not the one below, and the summary says so: 3.5 s at
// 29.97 frames a second is 104.9 frames, carved to 105.
TEST(KerfixTool, TargetRoundsToTheNearestFrameAndTheSummarySaysSo)
{
    TemporaryFolder folder;
    MakeTestClip(folder.File("in.mp4"), TestClip{"30000/1001", 4.0, 160, 90});
    const CommandResult carved =
        RunKerfix({"carve", folder.File("in.mp4"), "--to", "3.5", "-o", folder.File("out.mp4"), "--quiet"});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    // 105 frames last 105 × 1001 / 30000 = 3.5035 s, while 104 would last 3.470 s, so both the
    // text and the frame count tell rounding to nearest from rounding down.
    EXPECT_NE(carved.out.find("--to 3.5 is 3.500 s, rounded to the nearest frame, 3.503 s"), std::string::npos)
        << carved.out;
    EXPECT_EQ(ProbeFile(folder.File("out.mp4")).videoFrames, 105);
}

// Help and version are answers, not errors: they exit with 0 and go to standard output, where the
// texts are looked for.
TEST(KerfixTool, HelpListsTheFormsAndExitCodes)
{
    const CommandResult help = RunKerfix({"carve", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"--to", "HH:MM:SS:FF", "--keep-stills", "--protect", "--set", "EditChunkSize",
                             "MaxSyncOffset", "off:", "Exit codes"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    const CommandResult version = RunKerfix({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Compared whole, so a stray line before or after the version would fail too.
    EXPECT_EQ(version.out, std::string("kerfix ") + KERFIX_VERSION + "\n");
}

// One white frame and a 10 ms beep together at the frame nearest to every even second, black
// and silence between.
void MakeFlashAndBeepClip(const std::string& path, const std::string& rate, int seconds)
{
    // The nearest even second, moved to the nearest frame: at 30000/1001 a time near 4 s gives
    // frame 120, which is 4.004 s. The brackets around the rate matter, since dividing by a bare
    // 30000/1001 would divide by both numbers.
    const std::string r = "(" + rate + ")", at = "round(2*round(t/2)*" + r + ")/" + r;
    // Picture and sound use the same rounding, so flash and beep start at one instant.
    // Uncompressed PCM adds no encoder delay that would shift the beeps. Twenty seconds hold ten
    // pairs, from 0 s to 18 s.
    const CommandResult made = RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
         "color=c=black:s=160x90:r=" + rate + ":d=" + std::to_string(seconds) +
             ",format=yuv420p,geq=lum='if(eq(N\\,round(round(N/(2*" + r + "))*2*" + r + "))\\,235\\,16)':cb=128:cr=128",
         "-f", "lavfi", "-i",
         "aevalsrc='if(between(t-" + at + "\\,0\\,0.01)\\,0.8*sin(2*PI*1000*(t-" + at + "))\\,0)':s=48000:d=" +
             std::to_string(seconds),
         "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-c:a", "pcm_s16le", path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// Frames whose picture is mostly white.
std::vector<std::int64_t> FlashFrames(const std::string& path)
{
    std::vector<std::int64_t> flashes;
    const auto frames = Thumbnails(path);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        double mean = 0;
        for (std::uint8_t v : frames[n]) mean += v;
        // A flash that a dissolve has blended mostly into black falls below the middle of the byte
        // range and is not counted.
        if (mean / double(frames[n].size()) > 128) flashes.push_back(std::int64_t(n));
    }
    return flashes;
}

// Start times of the beeps: the first loud sample after 0.2 s of silence.
std::vector<double> BeepTimes(const std::string& path)
{
    // The times below hold only for samples at 48000 a second, the rate the beeps are made at.
    const std::vector<float> samples = KerfixTest::MonoSamples(path);
    std::vector<double> beeps;
    // Starts as if a second of silence had gone before, so a beep at the very start of the file is
    // counted.
    std::int64_t quiet = 48000;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        // A 1 kHz tone crosses zero twice in each 48-sample cycle, so quiet samples occur inside a
        // beep too. They come a few at a time, far from the 9600 that make 0.2 s, so one beep is
        // not counted twice.
        if (std::abs(samples[n]) <= 0.1f) {
            ++quiet;
            continue;
        }
        if (quiet >= 9600) beeps.push_back(double(n) / 48000.0);
        quiet = 0;
    }
    return beeps;
}

TEST(KerfixTool, SoundStaysWithItsPictureAndTheReportedOffsetIsTheMeasuredOne)
{
    // With the tool's defaults, also when no crossfade is allowed, every flash that survives
    // the carve has its beep within 45 ms, and the offset the tool reports at the flash's frame
    // is the one measured from the file, within one audio chunk. Without crossfades and
    // without the bound the sound is not edited at all: refused, nothing written.
    constexpr double kAcceptable = 0.045, kOneChunk = 0.016;
    TemporaryFolder folder;
    const std::string input = folder.File("flash.mkv");
    MakeFlashAndBeepClip(input, "25", 20);
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {{{"--to", "-10%"}, 0},
                 {{"--to", "+10%"}, 0},
                 {{"--to", "-10%", "--set", "MaxTransitionTime=0"}, 0},
                 {{"--to", "-10%", "--set", "MaxTransitionTime=0", "--set", "MaxSyncOffset=off"}, 4}};
    // Taken by reference because the output's name comes from the element's address in the array:
    // out0.mp4, out1.mp4 and so on. Separate names spare the runs --force and let the refused one
    // be checked for leaving no file.
    for (const auto& c : cases) {
        const auto& extra = c.arguments;
        const std::string output = folder.File("out" + std::to_string(&c - cases) + ".mp4");
        std::vector<std::string> arguments = {"carve", input, "-o", output, "--json", "--quiet"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const CommandResult carved = RunKerfix(arguments);
        ASSERT_EQ(carved.exitCode, c.exitCode) << carved.err;
        if (c.exitCode != 0) {
            EXPECT_NE(carved.err.find("off its picture"), std::string::npos) << carved.err;
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        // The report's sync part holds one offset for each output frame, in seconds, and says
        // whether the bound was kept.
        const nlohmann::json sync = nlohmann::json::parse(carved.out)["sync"];
        EXPECT_EQ(sync["bound_held"], true) << extra[1];
        const auto offsets = sync["frame_offsets"].get<std::vector<double>>();
        const std::vector<double> beeps = BeepTimes(output);
        int pairs = 0;
        for (const std::int64_t frame : FlashFrames(output)) {
            const double shown = double(frame) / 25.0;
            const auto nearest = std::min_element(beeps.begin(), beeps.end(), [&](double a, double b) {
                return std::abs(a - shown) < std::abs(b - shown);
            });
            // Without any beep the search returns end, which must not be dereferenced below.
            ASSERT_NE(nearest, beeps.end());
            // Above zero when the sound comes late. The reported offset is compared with its sign,
            // so a report of the right size in the wrong direction fails.
            const double measured = *nearest - shown;
            EXPECT_LE(std::abs(measured), kAcceptable) << extra[1] << ": flash at " << shown << " s";
            ASSERT_LT(std::size_t(frame), offsets.size());
            EXPECT_NEAR(offsets[std::size_t(frame)], measured, kOneChunk) << extra[1] << ": flash at " << shown << " s";
            ++pairs;
        }
        // The clip starts with ten flashes, so at most two may be lost to cuts or dissolves; with
        // no pairs at all the loop would have checked nothing.
        EXPECT_GE(pairs, 8) << extra[1];
    }
}

// Sound alone goes into the files podcasts and music players take: an .m4a (MP4's audio brand)
// or an .mka, with the file's tags and its chapters.
TEST(KerfixTool, SoundAloneComesOutAsM4aOrMka)
{
    TemporaryFolder folder;
    const std::string clip = folder.File("clip.m4a"), input = folder.File("talk.mka");
    MakeTestClip(clip, TestClip{"25", 4.0, 0, 0, true, false});
    std::ofstream(folder.File("chapters.txt"))
        << ";FFMETADATA1\ntitle=Episode\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=One\n"
           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Two\n";
    // Copies the sound unchanged and takes tags and chapters from the second input, the text file,
    // whose times are in milliseconds: two chapters of 2 s each.
    const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", clip, "-i",
                                           folder.File("chapters.txt"), "-map", "0", "-map_metadata", "1",
                                           "-map_chapters", "1", "-c", "copy", input});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const std::string& name : {"out.m4a", "out.mka"}) {
        SCOPED_TRACE(name);
        const std::string output = folder.File(name);
        const CommandResult carved = RunKerfix({"carve", input, "--to", "-10%", "-o", output, "--quiet"});
        ASSERT_EQ(carved.exitCode, 0) << carved.err;
        const CommandResult probed = RunCommand({"ffprobe", "-v", "error", "-show_format", "-show_streams",
                                                 "-show_chapters", "-of", "json", output});
        ASSERT_EQ(probed.exitCode, 0) << probed.err;
        const nlohmann::json answers = nlohmann::json::parse(probed.out);
        // An .m4a keeps its chapters in a text track of their own.
        std::multiset<std::string> kinds;
        for (const nlohmann::json& stream : answers["streams"])
            if (stream["codec_type"] != "data") kinds.insert(stream["codec_type"].get<std::string>());
        // A multiset keeps duplicates, so a second sound stream fails here as surely as a video or
        // subtitle one would.
        EXPECT_EQ(kinds, std::multiset<std::string>{"audio"});
        // A tenth off 4 s leaves 3.6 s.
        EXPECT_NEAR(std::stod(answers["format"]["duration"].get<std::string>()), 3.6, 0.05);
        EXPECT_EQ(answers["format"]["tags"]["title"], "Episode");
        ASSERT_EQ(answers["chapters"].size(), 2u);
        EXPECT_EQ(answers["chapters"][1]["tags"]["title"], "Two");
        // The second chapter began at 2 s. It must move earlier with the sound removed before it,
        // so a start copied over unchanged fails.
        EXPECT_LT(std::stod(answers["chapters"][1]["start_time"].get<std::string>()), 2.0);
        // Brands are four characters long, hence the space at the end.
        if (name == "out.m4a") EXPECT_EQ(answers["format"]["tags"]["major_brand"], "M4A ");
    }
}

// A file cut without re-encoding (ffmpeg -ss … -c copy) keeps the start of its group of pictures
// and an edit list that shows it from the cut: it is as long as it shows, not as it stores.
TEST(KerfixTool, AFileCutWithoutReencodingIsAsLongAsItShows)
{
    TemporaryFolder folder;
    const std::string clip = folder.File("clip.mp4"), cut = folder.File("cut.mp4"), output = folder.File("out.mp4");
    MakeTestClip(clip, TestClip{"25", 4.0});
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-ss", "1.3", "-i", clip, "-c", "copy", cut});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::int64_t shown = KerfixTest::CountVideoFrames(cut);
    // The clip has 100 frames and the cut at 1.3 s hides more than 30 of them. Were they still
    // counted as shown, the file would not test the edit list at all.
    ASSERT_LT(shown, 100 - 30);

    const CommandResult carved = RunKerfix({"carve", cut, "--to", "-10%", "-o", output, "--json", "--quiet"});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    const nlohmann::json result = nlohmann::json::parse(carved.out);
    // A little more than one frame, which is 40 ms at 25 a second.
    EXPECT_NEAR(result["original_duration"].get<double>(), double(shown) / 25.0, 0.041);
    const auto out = Thumbnails(output), in = Thumbnails(cut);
    EXPECT_NEAR(double(out.size()), 0.9 * double(shown), 1.0);
    // It starts with the first picture shown and ends with the last, no frozen tail of pictures
    // that are not there.
    ASSERT_FALSE(out.empty());
    EXPECT_LT(MeanDifference(out.front(), in.front()), 4.0);
    EXPECT_LT(MeanDifference(out.back(), in.back()), 4.0);
    // The fourth picture from the end must differ from the last input picture; if the output ended
    // in copies of that picture, the difference would be close to zero.
    EXPECT_GT(MeanDifference(out[out.size() - 4], in.back()), 1.0);
}

// Where `stream` of `path` starts, in seconds.
double StartOf(const std::string& path, const char* stream)
{
    // Prints the bare number without a section name, so stod can read it directly.
    const CommandResult probed = RunCommand(
        {"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=start_time", "-of", "csv=p=0", path});
    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    return std::stod(probed.out);
}

// Shifts the sound against the picture, carves, then asks kerfix's own map command where each beep
// should land and compares that with where it is heard.
TEST(KerfixTool, SoundThatStartsLateOrEarlyStaysWhereTheTimeMapSendsIt)
{
    // A camera's sound may start after its first picture or before it; each beep must come out
    // where the map sends the time it played at before, within the sync bound and a sample.
    constexpr double kAcceptable = 0.041;
    TemporaryFolder folder;
    const std::string clip = folder.File("flash.mkv");
    MakeFlashAndBeepClip(clip, "25", 20);
    for (const char* delay : {"0.3", "-0.3"}) {
        SCOPED_TRACE(std::string("sound from ") + delay + " s");
        const std::string input = folder.File(std::string("shifted") + delay + ".mkv");
        // The clip is opened twice because -itsoffset applies to the input that follows it: the
        // picture comes from the first, unshifted, and the sound from the second.
        const CommandResult shifted = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", clip, "-itsoffset",
                                                  delay, "-i", clip, "-map", "0:v", "-map", "1:a", "-c", "copy", input});
        ASSERT_EQ(shifted.exitCode, 0) << shifted.err;
        const std::string output = folder.File("out.mp4"), map = folder.File("map.json");
        // --force is needed since the second delay writes to the same output and map files as the
        // first.
        const CommandResult carved =
            RunKerfix({"carve", input, "-o", output, "--map", map, "--to", "-10%", "--quiet", "--force"});
        ASSERT_EQ(carved.exitCode, 0) << carved.err;

        // Only the difference counts, as the muxer may move both streams so that neither starts
        // below zero.
        const double soundStart = StartOf(input, "a") - StartOf(input, "v");
        std::vector<std::string> asked{"map", map};
        // BeepTimes counts from the first sound sample, while the map works from the first
        // picture. At -0.3 s the first beep falls before the picture starts and is left out, so
        // nine of ten remain.
        for (const double beep : BeepTimes(input))
            if (beep + soundStart >= 0) asked.push_back(std::to_string(beep + soundStart));
        ASSERT_GE(asked.size(), 10u);
        const CommandResult mapped = RunKerfix(asked);
        ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
        const std::vector<double> beeps = BeepTimes(output);
        std::istringstream lines(mapped.out);
        int checked = 0;
        for (std::string line; std::getline(lines, line);) {
            // The new time follows the arrow. The length is taken from the string because the
            // arrow is more than one byte in UTF-8.
            const double expected = std::stod(line.substr(line.find("→ ") + std::string("→ ").size()));
            // A tenth off 20 s leaves 18 s, and a beep due that close to the end may be missing
            // from the output.
            if (expected >= 18.0 - kAcceptable) continue; // past the output's end
            const auto nearest = std::min_element(beeps.begin(), beeps.end(), [&](double a, double b) {
                return std::abs(a - expected) < std::abs(b - expected);
            });
            ASSERT_NE(nearest, beeps.end());
            EXPECT_LE(std::abs(*nearest - expected), kAcceptable) << line;
            ++checked;
        }
        EXPECT_GE(checked, 9);
    }
}

} // namespace
