// The kerfix program given damaged files, awkward pictures, unreachable targets, outputs it may
// not write and tuning values it must refuse: each is carved to its target or refused with a
// message saying why, and leaves nothing behind but what was there before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "TestClips.h"

namespace {

namespace fs = std::filesystem;
using KerfixTest::CommandResult;
using KerfixTest::Entries;
using KerfixTest::MakeTestClip;
using KerfixTest::RunCommand;
using KerfixTest::RunKerfix;
using KerfixTest::TemporaryFolder;
using KerfixTest::TestClip;

// Makes the input (and whatever else the case needs) in a folder; returns the input's name.
using Maker = std::function<std::string(const TemporaryFolder&)>;

const TestClip kClip{"25", 2.0, 160, 90};

Maker Clip(TestClip clip = kClip, std::string name = "in.mp4")
{
    return [=](const TemporaryFolder& folder) {
        MakeTestClip(folder.File(name), clip);
        return name;
    };
}

// `kClip`, and `also` beside it (a folder, a link to the clip).
Maker ClipAnd(std::function<void(const TemporaryFolder&)> also)
{
    return [=](const TemporaryFolder& folder) {
        const std::string name = Clip()(folder);
        also(folder);
        return name;
    };
}

// `kClip` with `change` made to it afterwards.
Maker Damaged(std::function<void(const std::string& path)> change)
{
    return ClipAnd([=](const TemporaryFolder& folder) { change(folder.File("in.mp4")); });
}

std::function<void(const std::string&)> CutTo(std::uintmax_t bytes)
{
    return [=](const std::string& path) { fs::resize_file(path, bytes); };
}

void CutToHalf(const std::string& path)
{
    fs::resize_file(path, fs::file_size(path) / 2);
}

// The file copied by FFmpeg with `options`, in its place.
std::function<void(const std::string&)> Remuxed(std::vector<std::string> options)
{
    return [=](const std::string& path) {
        const std::string copy = path + ".copy.mp4";
        std::vector<std::string> command{"ffmpeg", "-v", "error", "-nostdin", "-i", path};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(copy);
        const CommandResult copied = RunCommand(command);
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        fs::rename(copy, path);
    };
}

// The middle half of the file overwritten with a fixed pattern of noise.
void Garble(const std::string& path)
{
    const std::uintmax_t size = fs::file_size(path);
    std::string noise(size / 2, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(size / 4));
    file.write(noise.data(), std::streamsize(noise.size()));
}

std::string SubtitlesOnly(const TemporaryFolder& folder)
{
    std::ofstream(folder.File("words.srt")) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n";
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", folder.File("words.srt"), folder.File("in.mkv")});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return "in.mkv";
}

// Length of the output's picture (or of its sound when it has none) and of one of its frames;
// the tool renders sound only on a grid of 25 frames a second.
struct Length {
    double seconds = -1;
    double frame = 1.0 / 25;
};

Length ProbeLength(const std::string& path)
{
    const CommandResult probed = RunCommand(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration,r_frame_rate", "-of", "json", path});
    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    const nlohmann::json streams = nlohmann::json::parse(probed.out)["streams"];
    Length length;
    for (const auto& stream : streams) {
        const double seconds = std::stod(stream["duration"].get<std::string>());
        if (stream["codec_type"] == "video") {
            const std::string rate = stream["r_frame_rate"];
            const std::size_t slash = rate.find('/');
            length.frame = std::stod(rate.substr(slash + 1)) / std::stod(rate.substr(0, slash));
            return {seconds, length.frame};
        }
        if (stream["codec_type"] == "audio") length.seconds = seconds;
    }
    return length;
}

// The target that a refusal suggests ("try a target of 1.680 s or ..."), or "".
std::string SuggestedTarget(const std::string& message)
{
    const std::string lead = "try a target of ";
    const std::size_t at = message.find(lead);
    if (at == std::string::npos) return {};
    const std::size_t start = at + lead.size();
    return message.substr(start, message.find(' ', start) - start) + "s";
}

double Seconds(const std::string& target)
{
    return target.back() == 'f' ? std::stod(target) / 25 : std::stod(target);
}

struct BadInputCase {
    const char* name;
    Maker make;
    std::string to;
    int exitCode;
    // Part of what it says: the refusal, or a note on success.
    std::string says;
    std::string output = "out.mp4";
    std::vector<std::string> extra = {};
    // The refusal suggests a target, which is then carved, and beyond which no frame is.
    bool suggestionWorks = false;
    // Permissions do not bind the superuser.
    bool needsPermissions = false;
};

BadInputCase Carved(const char* name, Maker make, std::string to, std::vector<std::string> extra = {})
{
    return {name, std::move(make), std::move(to), 0, "", "out.mp4", std::move(extra)};
}

BadInputCase Refused(const char* name, Maker make, std::string to, int exitCode, std::string says,
                     std::string output = "out.mp4")
{
    return {name, std::move(make), std::move(to), exitCode, std::move(says), std::move(output)};
}

BadInputCase RefusedWithAWorkingSuggestion(const char* name, std::string to, std::string says)
{
    BadInputCase c = Refused(name, Clip(), std::move(to), 4, std::move(says));
    c.suggestionWorks = true;
    return c;
}

// A carve that also says `note`.
BadInputCase Noting(BadInputCase c, std::string note)
{
    c.says = std::move(note);
    return c;
}

// `c` run with the tool's options `extra`.
BadInputCase With(std::vector<std::string> extra, BadInputCase c)
{
    c.extra = std::move(extra);
    return c;
}

std::string EmptyTimeline(const TemporaryFolder& folder)
{
    std::ofstream(folder.File("edit.otio")) << "{}";
    return "edit.otio";
}

BadInputCase RefusedUnlessSuperuser(BadInputCase c)
{
    c.needsPermissions = true;
    return c;
}

void PrintTo(const BadInputCase& c, std::ostream* out)
{
    *out << c.name;
}

class KerfixToolBadInput : public ::testing::TestWithParam<BadInputCase> {
protected:
    // Runs the carve; on success checks the output's length against `to`.
    CommandResult Carve(const std::string& input, const std::string& to, int exitCode)
    {
        const BadInputCase& c = GetParam();
        std::vector<std::string> arguments{"carve", "-q", folder.File(input), "--to", to, "-o", folder.File(c.output)};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const CommandResult result = RunKerfix(arguments);
        EXPECT_EQ(result.exitCode, exitCode) << result.err;
        if (exitCode == 0 && result.exitCode == 0) {
            const Length length = ProbeLength(folder.File(c.output));
            EXPECT_NEAR(length.seconds, Seconds(to), length.frame) << "to " << to;
        }
        return result;
    }

    TemporaryFolder folder;
};

TEST_P(KerfixToolBadInput, IsCarvedToItsTargetOrRefusedSayingWhyAndLeavesNothingBehind)
{
    const BadInputCase& c = GetParam();
    if (c.needsPermissions && geteuid() == 0)
        GTEST_SKIP() << "run as the superuser, whom folder permissions do not stop";
    const std::string input = c.make(folder);
    const std::set<std::string> before = Entries(folder);

    const CommandResult result = Carve(input, c.to, c.exitCode);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // Its own words, and at most a line summing up FFmpeg's complaints.
    EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    std::set<std::string> expected = before;
    if (c.exitCode == 0) expected.insert(c.output);
    EXPECT_EQ(Entries(folder), expected);

    if (!c.suggestionWorks) return;
    const std::string suggested = SuggestedTarget(result.err);
    ASSERT_FALSE(suggested.empty()) << result.err;
    Carve(input, suggested, 0);
    // And it is the limit: a frame further is out of reach.
    fs::remove(folder.File(c.output));
    const bool shortening = result.err.find(" s or longer") != std::string::npos;
    const long further = std::lround(Seconds(suggested) * 25) + (shortening ? -1 : 1);
    Carve(input, std::to_string(further) + "f", 4);
}

const BadInputCase kBadInputs[] = {
    // Files.
    Refused("Empty", Damaged(CutTo(0)), "1s", 3, "is empty (0 bytes)"),
    Refused("CutToHalf", Damaged(CutToHalf), "1s", 3, "or is cut short or damaged"),
    Refused("CutToOneKilobyte", Damaged(CutTo(1024)), "1s", 3, "or is cut short or damaged"),
    Refused("IndexFirstCutToHalf",
            // With the index moved to the front, as for streaming, the file opens when cut short.
            Damaged([](const std::string& path) {
                Remuxed({"-c", "copy", "-movflags", "+faststart"})(path);
                CutToHalf(path);
            }),
            "1s", 3, "is cut short"),
    // The decoder hides what it cannot decode, as every player does.
    Noting(Carved("GarbledMiddle", Damaged(Garble), "45f"), "kerfix: note: FFmpeg reported "),
    Refused("SubtitlesOnly", SubtitlesOnly, "1s", 3, "has no video and no audio stream"),
    Carved("VideoOnlyLonger", Clip(TestClip{"25", 2.0, 160, 90, false}), "55f"),
    Carved("SoundOnlyLonger", Clip(TestClip{"25", 3.0, 0, 0, true, false}, "in.m4a"), "3.3s"),
    // The sound leaves room for only so many cuts; they used to be dropped silently.
    Refused("SoundOnlyTenTimesLonger", Clip(TestClip{"25", 3.0, 0, 0, true, false}, "in.m4a"), "30s", 4,
            "at most about 2.990 s can change; try a target of 5.990 s or shorter"),
    // Pictures.
    Refused("OnePixel", Clip(TestClip{"25", 2.0, 1, 1, false, true, "yuv444p"}), "45f", 3,
            "too small for the action curve"),
    Refused("SeventeenPixels", Clip(TestClip{"25", 2.0, 17, 17, false, true, "yuv444p"}), "45f", 3,
            "too small for the action curve"),
    // Three frames: nothing to cut, but analysed and rendered at full size.
    Carved("EightK", Clip(TestClip{"25", 0.12, 8192, 4320, false}), "3f", {"--preset", "ultrafast"}),
    Carved("TenBit", Clip(TestClip{"25", 2.0, 160, 90, true, true, "yuv420p10le"}), "45f"),
    Carved("FourFourFour", Clip(TestClip{"25", 2.0, 160, 90, true, true, "yuv444p"}), "45f"),
    Carved("VariableRate", Clip(TestClip{"25", 3.0, 160, 90, true, true, "yuv420p", true}), "2.7s"),
    Refused("SingleFrame", Damaged(Remuxed({"-frames:v", "1", "-an", "-c", "copy"})), "0.08s", 4,
            "too short for any one-frame cut"),
    // Targets.
    Carved("SameLength", Clip(), "2s"),
    RefusedWithAWorkingSuggestion("HalfOfTheReachable", "1s", "one-frame cuts and at most about"),
    RefusedWithAWorkingSuggestion("TenTimesLonger", "20s", "one-frame insertions and at most about"),
    // Streams.
    With({"--audio-stream", "1"},
         Refused("AudioStreamBeyondTheLast", Clip(), "45f", 3, "has no audio stream 1 (it has 1, numbered from 0)")),
    With({"--audio-stream", "0"}, Refused("AudioStreamOfATimeline", EmptyTimeline, "45f", 2,
                                          "--audio-stream chooses streams of a media file, not tracks of a timeline")),
    // Outputs.
    RefusedUnlessSuperuser(Refused("FolderNotWritable", ClipAnd([](const TemporaryFolder& folder) {
                                       fs::create_directory(folder.File("locked"));
                                       fs::permissions(folder.File("locked"), fs::perms(0555));
                                   }),
                                   "45f", 3, "cannot write here", "locked/out.mp4")),
    Refused("InputSpelledOtherwise",
            ClipAnd([](const TemporaryFolder& folder) { fs::create_directory(folder.File("x")); }), "45f", 2,
            "the output is the input", "./x/../in.mp4"),
    Refused("LinkToTheInput",
            ClipAnd([](const TemporaryFolder& folder) { fs::create_symlink("in.mp4", folder.File("link.mp4")); }),
            "45f", 2, "the output is the input", "link.mp4"),
    {"ReportNotHtml", Clip(), "45f", 2, "x.PDF: the report is an HTML page; give --report a name ending in .html",
     "out.mp4", {"--report", "x.PDF"}},
    // melt would show its pictures by their timestamps, not as the map counts them.
    With({"--timeline", "out.mlt"},
         Refused("VariableRateIntoMlt", Clip(TestClip{"25", 3.0, 160, 90, true, true, "yuv420p", true}), "2.7s", 2,
                 "in.mp4 has pictures at a variable rate, which melt shows by their timestamps")),
    // Alone it would change nothing.
    With({"--min-still", "1s"}, Refused("MinStillWithoutKeepStills", Clip(), "45f", 2, "--min-still requires --keep-stills")),
};

INSTANTIATE_TEST_SUITE_P(Cases, KerfixToolBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(KerfixToolTuning, RefusesEachBadValueOfEachKindSayingWhy)
{
    TemporaryFolder folder;
    const std::string clip = folder.File("in.mp4");
    MakeTestClip(clip, kClip);
    struct Value {
        const char* text;
        const char* wholeNumber; // what is wrong with it as a whole number
        const char* number;      // and as a number or seconds
    } values[] = {
        {"", "the value is empty", "the value is empty"}, {"-1", "out of range", "out of range"},
        {"1e300", "not a whole number", "out of range"},  {"99999999999999999999", "out of range", "out of range"},
        {"abc", "not a whole number", "not a number"},    {"nan", "not a whole number", "not a number"},
        {"inf", "not a whole number", "not a number"},    {"0x10", "not a whole number", "not a number"},
    };
    for (const Value& value : values)
        for (const char* key : {"NumTransitionFrames", "MaxDeviation", "MaxTransitionTime"}) {
            const std::string setting = std::string(key) + "=" + value.text;
            const CommandResult result =
                RunKerfix({"carve", clip, "--to", "45f", "-o", folder.File("out.mp4"), "--set", setting});
            EXPECT_EQ(result.exitCode, 2) << setting << "\n" << result.err;
            const std::string why = key == std::string("NumTransitionFrames") ? value.wholeNumber : value.number;
            EXPECT_NE(result.err.find("--set Vel.Fitspan." + setting + ": " + why + "; use "), std::string::npos)
                << result.err;
        }
    EXPECT_EQ(Entries(folder), std::set<std::string>{"in.mp4"});
}

} // namespace
