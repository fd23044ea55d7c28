// The kerfix program stopped by each signal at each stage, given names that FFmpeg would read
// as URLs, a pipe for an input, a file-size limit, outputs that go or appear while it works,
// and racing another run for its output: each ends with its code and its reason, leaves the
// folder with what was there before and, on success, the output whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "CaptionFile.h"
#include "TestClips.h"

namespace {

namespace fs = std::filesystem;
using KerfixTest::CommandResult;
using KerfixTest::CountVideoFrames;
using KerfixTest::Entries;
using KerfixTest::TemporaryFolder;

// Long enough that a signal at the first progress line of a stage lands inside it.
const KerfixTest::TestClip kClip{"25", 12.0, 320, 180};
constexpr std::int64_t kCarvedFrames = 270; // -10 %

// Acts on the running program at the first progress line of a stage; false closes its stdout.
using Action = std::function<bool(int process, const TemporaryFolder& folder)>;
// Something done to the folder.
using Change = std::function<void(const TemporaryFolder&)>;

struct FaultCase {
    std::string name;
    // A copy of the clip under this name, unless `prepare` makes it.
    std::string input = "in.mp4";
    bool copyClip = true;
    std::string output = "out.mp4";
    std::vector<std::string> extra = {};
    Change prepare = {};
    std::string stage = {};
    Action act = {};
    // Runs kerfix under this command (a limit).
    std::vector<std::string> wrapper = {};
    int exitCode = 0;
    std::string says = {};
    // Left in the folder besides the input, and the output on success.
    std::set<std::string> left = {};
    // Of those, files someone else wrote ("theirs"), which must be as they were.
    std::vector<std::string> kept = {};
    // Permissions do not bind the superuser.
    bool needsPermissions = false;
    // Only the superuser makes device nodes.
    bool needsSuperuser = false;
    // Looks further at what the run left.
    std::function<void(const TemporaryFolder&)> verify = {};
    // In the output, on success.
    std::int64_t frames = kCarvedFrames;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

Action Send(int signal)
{
    return [=](int process, const TemporaryFolder&) {
        kill(process, signal);
        return true;
    };
}

// `change` made to the folder while the program runs.
Action Meanwhile(Change change)
{
    return [=](int, const TemporaryFolder& folder) {
        change(folder);
        return true;
    };
}

// A file that someone else wrote.
Change TheirFile(std::string name)
{
    return [=](const TemporaryFolder& folder) { std::ofstream(folder.File(name)) << "theirs"; };
}

Change NewFolder(std::string name)
{
    return [=](const TemporaryFolder& folder) { fs::create_directory(folder.File(name)); };
}

// The file `name` rewritten by FFmpeg with `options` (which name the container), in its place.
Change Remuxed(std::string name, std::vector<std::string> options)
{
    return [=](const TemporaryFolder& folder) {
        std::vector<std::string> command{"ffmpeg", "-v", "error", "-nostdin", "-i", folder.File(name)};
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), {"-y", folder.File(name + ".part")});
        const CommandResult made = KerfixTest::RunCommand(command);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        fs::rename(folder.File(name + ".part"), folder.File(name));
    };
}

// `name` cut to a tenth of its length, as an interrupted copy or recording leaves it.
Change CutToATenth(std::string name)
{
    return [=](const TemporaryFolder& folder) { fs::resize_file(folder.File(name), fs::file_size(folder.File(name)) / 10); };
}

// `name` (the clip, or its first `seconds`) made MPEG-TS, once from 0 ("a") and once from
// 50000 s ("b"), the parts joined end to end in its place as `cat` joins them.
Change JoinedTransportStreams(std::string name, std::string parts, std::string seconds = "12")
{
    return [=](const TemporaryFolder& folder) {
        const std::map<char, std::string> offsets{{'a', "0"}, {'b', "50000"}};
        for (const auto& [part, offset] : offsets) {
            const CommandResult made = KerfixTest::RunCommand(
                {"ffmpeg", "-v", "error", "-nostdin", "-i", folder.File(name), "-t", seconds, "-c", "copy",
                 "-output_ts_offset", offset, "-y", folder.File(std::string(1, part) + ".ts")});
            ASSERT_EQ(made.exitCode, 0) << made.err;
        }
        std::ofstream joined(folder.File(name), std::ios::binary | std::ios::trunc);
        for (const char part : parts) joined << std::ifstream(folder.File(std::string(1, part) + ".ts"), std::ios::binary).rdbuf();
        for (const auto& [part, offset] : offsets) fs::remove(folder.File(std::string(1, part) + ".ts"));
    };
}

Change Both(Change first, Change second)
{
    return [=](const TemporaryFolder& folder) {
        first(folder);
        second(folder);
    };
}

bool CloseTheProgressPipe(int, const TemporaryFolder&)
{
    return false;
}

std::vector<FaultCase> SignalCases()
{
    std::vector<FaultCase> cases;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        for (const char* stage : {"carve", "export"}) {
            const std::string name = std::string("SIG") + sigabbrev_np(signal);
            FaultCase c{name + "At" + (stage[0] == 'c' ? "Analysis" : "Export")};
            c.stage = stage;
            c.act = Send(signal);
            c.exitCode = 130;
            c.says = "cancelled by " + name + "; nothing was written";
            cases.push_back(std::move(c));
        }
    for (const char* stage : {"carve", "export"}) {
        FaultCase c{std::string("ProgressPipeClosedAt") + (stage[0] == 'c' ? "Analysis" : "Export")};
        c.stage = stage;
        c.act = CloseTheProgressPipe;
        c.exitCode = 130;
        c.says = "cancelled: the progress output was closed";
        cases.push_back(std::move(c));
    }
    return cases;
}

// A device node (as `mknod n c 1 3`) under `name`.
Change DeviceNode(std::string name)
{
    return [=](const TemporaryFolder& folder) {
        ASSERT_EQ(mknod(folder.File(name).c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
    };
}

std::function<void(const TemporaryFolder&)> StillADevice(std::string name)
{
    return [=](const TemporaryFolder& folder) {
        struct stat status {};
        ASSERT_EQ(lstat(folder.File(name).c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << name << " was replaced";
    };
}

// Cues of `milliseconds` back to back from 0.
Change WordCues(int count, int milliseconds)
{
    return [=](const TemporaryFolder& folder) {
        std::ofstream captions(folder.File("words.srt"));
        const auto time = [](int ms) {
            char text[32];
            std::snprintf(text, sizeof text, "00:%02d:%02d,%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
            return std::string(text);
        };
        for (int i = 0; i < count; ++i)
            captions << i + 1 << "\n"
                     << time(i * milliseconds) << " --> " << time((i + 1) * milliseconds) << "\nw" << i << "\n\n";
    };
}

// `--force` onto a device node, for each output that can be named.
std::vector<FaultCase> DeviceNodeCases()
{
    struct Output {
        const char* name;
        std::string node;
        std::vector<std::string> extra;
    };
    const Output outputs[] = {
        {"Output", "node.mp4", {}},
        {"Map", "node.json", {"--map", "node.json"}},
        {"Cuts", "node.csv", {"--cuts", "node.csv"}},
        {"Report", "node.html", {"--report", "node.html"}},
        // The retimed captions go beside the output, under its name.
        {"Captions", "out.srt", {"--captions", "words.srt"}},
    };
    std::vector<FaultCase> cases;
    for (const Output& output : outputs) {
        FaultCase c{std::string("ForceOntoADeviceNode") + output.name};
        if (output.node == "node.mp4") c.output = "node.mp4";
        c.extra = output.extra;
        c.extra.push_back("--force");
        const Change node = DeviceNode(output.node), words = WordCues(3, 500);
        c.prepare = [=](const TemporaryFolder& folder) {
            node(folder);
            words(folder);
        };
        c.exitCode = 3;
        c.says = output.node + ": is not a regular file (a device, a pipe or a socket) and is never replaced";
        c.left = {output.node, "words.srt"};
        c.needsSuperuser = true;
        c.verify = StillADevice(output.node);
        cases.push_back(std::move(c));
    }
    return cases;
}

// What must never end in a silent wrong result: odd names, odd captions, a full stdout.
std::vector<FaultCase> SilentResultCases()
{
    // stdout is /dev/full.
    const std::vector<std::string> fullStdout = {"sh", "-c", "exec \"$@\" > /dev/full", "sh"};
    std::vector<FaultCase> cases = DeviceNodeCases();
    const std::vector<FaultCase> others = {
        {.name = "ForceOntoAFifo",
         .output = "pipe.mp4",
         .extra = {"--force"},
         .prepare = [](const TemporaryFolder& folder) { mkfifo(folder.File("pipe.mp4").c_str(), 0600); },
         .exitCode = 3,
         .says = "pipe.mp4: is not a regular file",
         .left = {"pipe.mp4"}},
        {.name = "EmptyOutputName", .output = "", .exitCode = 2, .says = "--output: the name is empty; give a file name"},
        {.name = "EmptyMapName",
         .extra = {"--map", ""},
         .exitCode = 2,
         .says = "--map: the name is empty; give a file name"},
        {.name = "OutputFolderRenamedDuringExport",
         .output = "edits/out.mp4",
         .prepare = NewFolder("edits"),
         .stage = "export",
         // Once the temporary is being written in it.
         .act = Meanwhile([](const TemporaryFolder& folder) {
             for (int i = 0; i < 1000 && fs::is_empty(folder.File("edits")); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             fs::rename(folder.File("edits"), folder.File("moved"));
         }),
         .exitCode = 3,
         .says = "edits/out.mp4: could not be written: its folder is gone",
         .left = {"moved"}},
        {.name = "OutputNameOver255Bytes",
         .output = std::string(252, 'n') + ".mp4",
         .exitCode = 2,
         .says = ": the name is 256 bytes, more than the 255 a file name may have; choose a shorter name"},
        {.name = "MapNameOver255Bytes",
         .extra = {"--map", std::string(251, 'm') + ".json"},
         .exitCode = 2,
         .says = ": the name is 256 bytes, more than the 255"},
        {.name = "JsonToAFullStdout",
         .extra = {"--json", "--map", "out.json"},
         .wrapper = fullStdout,
         .exitCode = 3,
         .says = "could not write the result to stdout (No space left on device); nothing was kept"},
        {.name = "JsonToAFullStdoutPutsBackTheFileReplaced",
         .extra = {"--json", "--force"},
         .prepare = TheirFile("out.mp4"),
         .wrapper = fullStdout,
         .exitCode = 3,
         .says = "could not write the result to stdout (No space left on device); nothing was kept",
         .left = {"out.mp4"},
         .kept = {"out.mp4"}},
        // 5 s, not 5 ms: carved to -10 %, it starts about half a second earlier.
        {.name = "CaptionsWithoutMilliseconds",
         .extra = {"--captions", "words.srt"},
         .prepare = [](const TemporaryFolder& folder) {
             std::ofstream(folder.File("words.srt")) << "1\n00:00:05 --> 00:00:06\nfive\n";
         },
         .left = {"words.srt", "out.srt"},
         .verify =
             [](const TemporaryFolder& folder) {
                 const KerfixTool::CaptionFile retimed = KerfixTool::CaptionFile::Read(folder.File("out.srt"));
                 ASSERT_EQ(retimed.cues.size(), 1u);
                 EXPECT_GE(retimed.cues[0].start.ToSeconds(), 4.0);
                 EXPECT_LE(retimed.cues[0].end.ToSeconds(), 6.0);
                 EXPECT_GT(retimed.cues[0].end - retimed.cues[0].start, tessera::TickTime::FromSeconds(0.8));
             }},
        {.name = "CaptionHoursOf10000",
         .extra = {"--captions", "words.srt"},
         .prepare = [](const TemporaryFolder& folder) {
             std::ofstream(folder.File("words.srt")) << "1\n00:00:01,000 --> 10000:00:00,000\nlong\n";
         },
         .exitCode = 3,
         .says = "words.srt, line 2: cannot read the times",
         .left = {"words.srt"}},
        // Carved to -10 %, 10.8 s of 12: the cues shorten with the content and stay in it.
        {.name = "ThreeHundredBackToBack30msWordCues",
         .extra = {"--captions", "words.srt"},
         .prepare = WordCues(300, 30),
         .left = {"words.srt", "out.srt"},
         .verify =
             [](const TemporaryFolder& folder) {
                 const KerfixTool::CaptionFile retimed = KerfixTool::CaptionFile::Read(folder.File("out.srt"));
                 ASSERT_EQ(retimed.cues.size(), 300u);
                 for (std::size_t i = 1; i < retimed.cues.size(); ++i) {
                     EXPECT_GE(retimed.cues[i].start, retimed.cues[i - 1].start) << i;
                     // One that sat in a removed slice shows with the next where both start together.
                     if (retimed.cues[i].start > retimed.cues[i - 1].start)
                         EXPECT_LE(retimed.cues[i - 1].end, retimed.cues[i].start) << i;
                 }
                 EXPECT_LE(retimed.cues.back().end.ToSeconds(), 9.0);
                 EXPECT_GE(retimed.cues.back().end.ToSeconds(), 9.0 * 0.85);
             }},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    return cases;
}

std::vector<FaultCase> FaultCases()
{
    std::vector<FaultCase> cases = SignalCases();
    const std::vector<FaultCase> others = {
        {.name = "FifoInput",
         .input = "pipe.mp4",
         .copyClip = false,
         .prepare = [](const TemporaryFolder& folder) { mkfifo(folder.File("pipe.mp4").c_str(), 0600); },
         .exitCode = 3,
         .says = "pipe.mp4: is not a regular file"},
        {.name = "FifoCaptions",
         .extra = {"--captions", "words.srt"},
         .prepare = [](const TemporaryFolder& folder) { mkfifo(folder.File("words.srt").c_str(), 0600); },
         .exitCode = 3,
         .says = "words.srt: is not a regular file",
         .left = {"words.srt"}},
        {.name = "ColonInTheNames", .input = "take-12:30.mp4", .output = "take-12:30-short.mp4"},
        // The file so named, not x.mp4 beside it.
        {.name = "FileColonInput",
         .input = "file:x.mp4",
         .prepare = [](const TemporaryFolder& folder) { std::ofstream(folder.File("x.mp4")) << "not this one"; },
         .left = {"x.mp4"}},
        {.name = "LongestName", .output = std::string(247, 'n') + ".mp4"},
        {.name = "CapitalExtensions", .input = "IN.MP4", .output = "OUT.Mkv"},
        {.name = "FileSizeLimit",
         .wrapper = {"prlimit", "--fsize=200000"},
         .exitCode = 3,
         .says = "out.mp4: cannot write to the file (File too large)"},
        {.name = "TimelineFolderGoneDuringExport",
         .extra = {"--timeline", "edits/out.otio"},
         .prepare = NewFolder("edits"),
         .stage = "export",
         .act = Meanwhile([](const TemporaryFolder& folder) { fs::remove_all(folder.File("edits")); }),
         .exitCode = 3,
         .says = "edits/out.otio: could not be written: its folder is gone"},
        {.name = "TimelineAppearsDuringExport",
         .extra = {"--timeline", "out.otio"},
         .stage = "export",
         .act = Meanwhile(TheirFile("out.otio")),
         .exitCode = 3,
         .says = "out.otio: appeared while kerfix was working",
         .left = {"out.otio"},
         .kept = {"out.otio"}},
        // The file --force replaced is put back when another output fails.
        {.name = "ForcedOutputPutBackWhenTheTimelineFails",
         .extra = {"--force", "--timeline", "out.otio"},
         .prepare = TheirFile("out.mp4"),
         .stage = "export",
         .act = Meanwhile(NewFolder("out.otio")),
         .exitCode = 3,
         .says = "out.otio: is a folder",
         .left = {"out.mp4", "out.otio"},
         .kept = {"out.mp4"}},
        // Odd timestamps, damaged and changing input.
        {.name = "MkvWithEpochTimestamps",
         .input = "e.mkv",
         .prepare = Remuxed("e.mkv", {"-c", "copy", "-output_ts_offset", "1700000000", "-f", "matroska"})},
        // Cut short, every container is refused alike, saying how much is missing.
        {.name = "MkvCutShortAtATenth",
         .input = "cut.mkv",
         .prepare = Both(Remuxed("cut.mkv", {"-c", "copy", "-f", "matroska"}), CutToATenth("cut.mkv")),
         .exitCode = 3,
         .says = "cut.mkv: is cut short: its streams end at 0."},
        {.name = "Mp4CutShortAtATenth",
         .input = "cut.mp4",
         .prepare = Both(Remuxed("cut.mp4", {"-c", "copy", "-movflags", "+faststart", "-f", "mp4"}),
                         CutToATenth("cut.mp4")),
         .exitCode = 3,
         .says = "is cut short: the file ends at byte"},
        // Played in file order, each part after the one before: twice the clip.
        {.name = "TsWithATimestampJumpForward",
         .input = "jump.ts",
         .prepare = JoinedTransportStreams("jump.ts", "ab"),
         .frames = 2 * kCarvedFrames},
        {.name = "TsWithATimestampJumpBackward",
         .input = "back.ts",
         .prepare = JoinedTransportStreams("back.ts", "ba"),
         .frames = 2 * kCarvedFrames},
        // The 33-bit clock of MPEG-TS wraps 3 s in.
        {.name = "TsWhoseClockWraps",
         .input = "wrap.ts",
         .prepare = Remuxed("wrap.ts", {"-c", "copy", "-output_ts_offset", "95440", "-f", "mpegts"})},
        // Damage, not joined recordings: refused, saying where.
        {.name = "TsJumpingBackAndForthAThousandTimes",
         .input = "jumpy.ts",
         .prepare = [](const TemporaryFolder& folder) {
             std::string parts;
             for (int i = 0; i < 501; ++i) parts += "ab";
             JoinedTransportStreams("jumpy.ts", parts, "0.2")(folder);
         },
         .exitCode = 3,
         .says = "jumpy.ts: its timestamps jump more than 1000 times, the last at byte "},
        {.name = "SameTsTwice", .input = "twice.ts", .prepare = JoinedTransportStreams("twice.ts", "aa"), .frames = 2 * kCarvedFrames},
        {.name = "InputTruncatedDuringAnalysis",
         .stage = "carve",
         .act = Meanwhile(CutToATenth("in.mp4")),
         .exitCode = 3,
         .says = "in.mp4: changed size from"},
        {.name = "InputTruncatedDuringExport",
         .stage = "export",
         .act = Meanwhile(CutToATenth("in.mp4")),
         .exitCode = 3,
         .says = "in.mp4: changed size from"},
        {.name = "InputReplacedDuringExport",
         .stage = "export",
         .act = Meanwhile([](const TemporaryFolder& folder) {
             fs::copy_file(folder.File("in.mp4"), folder.File("other.mp4"));
             fs::rename(folder.File("other.mp4"), folder.File("in.mp4"));
         }),
         .exitCode = 3,
         .says = "in.mp4: was replaced by another file while kerfix was reading it; nothing was written"},
        // The clip, copied under the timeline's name, becomes its media: 12 s, and the clip asks
        // for 11 s to 13 s of it.
        {.name = "OtioClipPastItsMediasEnd",
         .input = "edit.otio",
         .prepare =
             [](const TemporaryFolder& folder) {
                 fs::rename(folder.File("edit.otio"), folder.File("in.mp4"));
                 std::ofstream(folder.File("edit.otio")) << R"({"OTIO_SCHEMA": "Timeline.1", "tracks": {
                     "OTIO_SCHEMA": "Stack.1", "children": [{"OTIO_SCHEMA": "Track.1", "name": "V1", "kind": "Video",
                     "children": [{"OTIO_SCHEMA": "Clip.2", "name": "late",
                       "source_range": {"OTIO_SCHEMA": "TimeRange.1",
                         "start_time": {"OTIO_SCHEMA": "RationalTime.1", "value": 275, "rate": 25},
                         "duration": {"OTIO_SCHEMA": "RationalTime.1", "value": 50, "rate": 25}},
                       "media_references": {"DEFAULT_MEDIA": {"OTIO_SCHEMA": "ExternalReference.1",
                                                              "target_url": "in.mp4"}},
                       "active_media_reference_key": "DEFAULT_MEDIA"}]}]}})";
             },
         .exitCode = 3,
         .says = "track 1 'V1', item 1 (Clip 'late'): runs past its media's end (its source range ends at 13.000 s "
                 "of the media, which ends at 12.000 s); shorten the clip's source range",
         .left = {"in.mp4"}},
        {.name = "UnreadableInput",
         .prepare =
             [](const TemporaryFolder& folder) { fs::permissions(folder.File("in.mp4"), fs::perms::none); },
         .exitCode = 3,
         .says = "in.mp4: permission denied",
         .needsPermissions = true},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    const std::vector<FaultCase> silent = SilentResultCases();
    cases.insert(cases.end(), silent.begin(), silent.end());
    return cases;
}

// Every name in `folder`, and in its folders as "folder/name".
std::set<std::string> AllEntries(const TemporaryFolder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
        names.insert(fs::relative(entry.path(), folder.Path()).string());
    return names;
}

class KerfixToolFault : public ::testing::TestWithParam<FaultCase> {
protected:
    static void SetUpTestSuite()
    {
        clips = new TemporaryFolder();
        KerfixTest::MakeTestClip(Clip(), kClip);
    }
    static void TearDownTestSuite()
    {
        delete clips;
        clips = nullptr;
    }
    static std::string Clip() { return clips->File("clip.mp4"); }

    // Carves `input` to -10 % in `folder` with machine progress on stdout, running `act` at the
    // first line of `stage`.
    static CommandResult Carve(const TemporaryFolder& folder, const std::string& input, const std::string& output,
                               const std::vector<std::string>& extra = {}, const std::string& stage = {},
                               const Action& act = {}, std::vector<std::string> command = {})
    {
        command.insert(command.end(), {KERFIX_TOOL_PATH, "carve", input, "--to", "-10%", "-o", output, "--progress",
                                       "machine"});
        command.insert(command.end(), extra.begin(), extra.end());
        bool acted = false;
        return KerfixTest::RunCommandReadingLines(command, folder.Path(), [&](int process, const std::string& line) {
            if (acted || !act || line.rfind(stage + "~", 0) != 0) return true;
            acted = true;
            return act(process, folder);
        });
    }

    static TemporaryFolder* clips;
    TemporaryFolder folder;
};

TemporaryFolder* KerfixToolFault::clips = nullptr;

TEST_P(KerfixToolFault, EndsWithItsCodeAndReasonAndLeavesNothingButWhatIsWhole)
{
    const FaultCase& c = GetParam();
    if (c.needsPermissions && geteuid() == 0) GTEST_SKIP() << "run as the superuser, whom permissions do not stop";
    if (c.needsSuperuser && geteuid() != 0) GTEST_SKIP() << "only the superuser makes device nodes";
    if (!c.wrapper.empty() && !KerfixTest::FindProgram(c.wrapper.front()))
        GTEST_SKIP() << c.wrapper.front() << " is not installed";
    if (c.copyClip) fs::copy_file(Clip(), folder.File(c.input));
    if (c.prepare) c.prepare(folder);

    const CommandResult result = Carve(folder, c.input, c.output, c.extra, c.stage, c.act, c.wrapper);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // The user's names only, never the hidden temporary.
    EXPECT_EQ(result.err.find(".kerfix-"), std::string::npos) << result.err;
    std::set<std::string> expected{c.input};
    expected.insert(c.left.begin(), c.left.end());
    if (c.exitCode == 0) expected.insert(c.output);
    EXPECT_EQ(AllEntries(folder), expected);
    // A usage error is found before any work.
    if (c.exitCode == 2) EXPECT_EQ(result.out.find("carve~"), std::string::npos) << result.out;
    for (const std::string& name : c.kept) {
        std::ifstream file(folder.File(name));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "theirs") << name;
    }
    if (c.exitCode == 0) {
        EXPECT_EQ(CountVideoFrames(folder.File(c.output)), c.frames);
    }
    if (c.verify) c.verify(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, KerfixToolFault, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Of two runs onto one name, the one that finishes first keeps the name; the other, held up
// until then, exits 3 and drops its output.
TEST_F(KerfixToolFault, TwoRunsOntoOneNameKeepTheFirstFileWhole)
{
    fs::copy_file(Clip(), folder.File("in.mp4"));
    std::promise<void> held, released;
    std::future<void> go = released.get_future();
    std::future<CommandResult> later = std::async(std::launch::async, [&] {
        return Carve(folder, "in.mp4", "out.mp4", {}, "export", [&](int process, const TemporaryFolder&) {
            kill(process, SIGSTOP);
            held.set_value();
            go.wait();
            kill(process, SIGCONT);
            return true;
        });
    });
    held.get_future().wait();
    const CommandResult first = KerfixTest::RunKerfix({"carve", folder.File("in.mp4"), "--to", "10s", "-o",
                                                       folder.File("out.mp4"), "--quiet"});
    released.set_value();
    const CommandResult second = later.get();

    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(second.exitCode, 3) << second.err;
    EXPECT_NE(second.err.find("out.mp4: appeared while kerfix was working"), std::string::npos) << second.err;
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"in.mp4", "out.mp4"}));
    EXPECT_EQ(CountVideoFrames(folder.File("out.mp4")), 250);
}

// `--to -90%` on a long file: the greedy optimizer, asked again for as many cuts as it placed
// when it gave up, can place fewer still. The target the refusal advises is the one the dry run
// gives as the end of its reach, and a carve to it is made in full.
TEST_F(KerfixToolFault, MinusNinetyPercentOnALongFileAdvisesOneReachableTarget)
{
#if defined(__SANITIZE_THREAD__)
    // Three carves of five minutes outlast the test's time under ThreadSanitizer; the release and
    // address-sanitizer suites run it, and the carves it makes are the other tests' under it.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    // 7500 frames: long enough for the optimizer's windows to disagree.
    KerfixTest::MakeTestClip(folder.File("long.mp4"), KerfixTest::TestClip{"25", 300.0, 160, 90});
    TemporaryFolder cache;
    const auto kerfix = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"env", "XDG_CACHE_HOME=" + cache.Path(), KERFIX_TOOL_PATH, "carve",
                                             folder.File("long.mp4"), "-q"});
        return KerfixTest::RunCommand(arguments);
    };
    const CommandResult refused = kerfix({"--to", "-90%", "-o", folder.File("out.mp4")});
    ASSERT_EQ(refused.exitCode, 4) << refused.err;
    const std::size_t at = refused.err.find("try a target of ");
    ASSERT_NE(at, std::string::npos) << refused.err;
    const std::string advised = refused.err.substr(at + 16, refused.err.find(" s or longer", at) - at - 16);
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"long.mp4"}));

    const CommandResult planned = kerfix({"--to", "-10%", "--dry-run", "--json"});
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_NEAR(nlohmann::json::parse(planned.out)["reachable"]["shortest"].get<double>(), std::stod(advised), 1e-6)
        << refused.err;

    const CommandResult carved = kerfix({"--to", advised, "-o", folder.File("out.mp4")});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    EXPECT_EQ(CountVideoFrames(folder.File("out.mp4")), std::llround(std::stod(advised) * 25));
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"long.mp4", "out.mp4"}));
}

// kill -9 leaves the temporary behind, with the process id in its name; the next run onto the
// same name removes it and says so.
TEST_F(KerfixToolFault, ARunAfterAKillRemovesWhatTheKilledRunLeft)
{
    fs::copy_file(Clip(), folder.File("in.mp4"));
    // The export stage begins a moment before its file is made.
    const auto killOnceWriting = [](int process, const TemporaryFolder& folder) {
        for (int i = 0; i < 1000 && Entries(folder).size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(process, SIGKILL);
        return true;
    };
    const CommandResult killed = Carve(folder, "in.mp4", "out.mp4", {}, "export", killOnceWriting);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
    std::set<std::string> left = Entries(folder);
    left.erase("in.mp4");
    ASSERT_EQ(left.size(), 1u);
    const std::string stale = *left.begin();
    EXPECT_EQ(stale.rfind(".out.kerfix-", 0), 0u) << stale;

    const CommandResult rerun = Carve(folder, "in.mp4", "out.mp4");
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_NE(rerun.err.find("removed " + stale + ", left by an earlier run"), std::string::npos) << rerun.err;
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"in.mp4", "out.mp4"}));
}

// Each reason the module gives for a carve it could not make, as the tool says it: the exit
// code, the words, and nothing written.
TEST(KerfixToolRefusal, EachReasonACarveFailsForIsSaidWithItsExitCode)
{
    struct Case {
        const char* name;
        KerfixTest::TestClip clip;
        const char* file;
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        {"TooShort", {"25", 0.12, 160, 90}, "in.mp4", {"--to", "0.08s"}, 4,
         "cannot reach 0.080 s: the input, 0.120 s long, is too short for any one-frame cut"},
        {"PictureTooSmall", {"25", 2.0, 16, 16, false, true, "yuv444p"}, "in.mp4", {"--to", "45f"}, 3,
         "its 16x16 pictures are too small for the action curve (at least 20x20 is needed)"},
        {"TooManyCuts", {"25", 2.0, 160, 90}, "in.mp4", {"--to", "0.2s"}, 4,
         "cannot reach 0.200 s: that needs 46 one-frame cuts and at most about "},
        {"TooManyCutsOutsideTheProtected", {"25", 2.0, 160, 90}, "in.mp4", {"--to", "0.2s", "--protect", "0-1s"}, 4,
         " fit outside the ranges kept by --protect; try a target of "},
        {"NoRoom", {"25", 2.0, 160, 90}, "in.mp4", {"--to", "1.8s", "--protect", "0-2s"}, 4,
         "cannot reach 1.800 s: the 6 one-frame cuts it needs do not fit between the frames that cannot be cut"},
        {"SyncNotKept", {"30000/1001", 2.0, 160, 90}, "in.mp4", {"--to", "54f", "--set", "MaxSyncOffset=0"}, 4,
         "cannot keep the sound within 0 ms of its picture"},
        {"SoundTooManyCuts", {"25", 3.0, 0, 0, true, false}, "in.m4a", {"--to", "30s"}, 4,
         "that needs inserting 27.000 s and at most about 2.990 s can change; try a target of 5.990 s or shorter"},
        {"SoundTooFewQuietPlaces", {"25", 3.0, 0, 0, true, false}, "in.m4a", {"--to", "5.9s"}, 4,
         "cannot reach 5.900 s: that needs inserting 2.900 s, and the sound has too few quiet places for it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        KerfixTest::MakeTestClip(folder.File(c.file), c.clip);
        std::vector<std::string> arguments = {"carve", folder.File(c.file), "-o", folder.File("out.mp4"), "-q"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandResult refused = KerfixTest::RunKerfix(arguments);
        EXPECT_EQ(refused.exitCode, c.exitCode) << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_EQ(Entries(folder), (std::set<std::string>{c.file}));
    }
}

} // namespace
