// `kerfix carve` with every output for editors, run as a user runs it on a generated clip:
// the timelines, the time map, the retimed captions, the report and machine progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "CaptionFile.h"
#include "ChromiumPage.h"
#include "TestClips.h"
#include "TargetDuration.h"
#include "TimeMapFile.h"
#include "timeline/MediaCatalog.h"
#include "timeline/TimelineFormat.h"
#include "timeline/OtioReader.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessera::FrameRate;
using tessera::TickTime;

// One frame lasts 1001/30000 s, about 33.37 ms, so times on this grid are rarely whole
// milliseconds.
const FrameRate kNtsc = FrameRate::FromFramesPerSecond(30000, 1001);
constexpr int kTargetFrames = 100; // of 120
// One cue every 40 ms, so a hundred cues cover the 4 s clip.
constexpr int kCueCount = 100;

// A file that cannot be opened gives an empty string and no error, so a missing output shows up in
// the caller as a failed parse or search.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "3003/30000s" as frames at 29.97; -1 off the grid.
long long FcpxmlFrames(const std::string& time)
{
    if (time == "0s") return 0;
    const std::size_t slash = time.find('/');
    // Both forms end in "s", which is cut off: "4s" reads as 4 over 1, and "3003/30000s" as 3003
    // over 30000. A missing attribute arrives from pugixml as an empty string, on which std::stoll
    // throws, so the test fails there.
    const long long numerator = std::stoll(time.substr(0, slash == std::string::npos ? time.size() - 1 : slash));
    const long long denominator =
        slash == std::string::npos ? 1 : std::stoll(time.substr(slash + 1, time.size() - slash - 2));
    // Multiplies before dividing, so the remainder tells whether the time lies on the grid. For
    // 3003/30000, 90090000 over 30030000 is exactly 3 frames; for 1/30, 30000 over 30030 leaves a
    // remainder and gives -1.
    return numerator * 30000 % (denominator * 1001) == 0 ? numerator * 30000 / (denominator * 1001) : -1;
}

// One carve of a 4 s clip at 29.97 to 100 frames, asked for every output.
class EditorOutputs : public ::testing::Test {
protected:
    // Runs once for the suite, because the carve is slow beside the checks. The tests share its
    // files and its JSON through the static pointers below, so a test that changes a file here
    // changes it for the others.
    static void SetUpTestSuite()
    {
        // Must come first, since File() reads this pointer.
        folder = new KerfixTest::TemporaryFolder();
        KerfixTest::MakeTestClip(File("talk.mp4"), KerfixTest::TestClip{"30000/1001", 4.0});
        // Cues of 5 ms every 40 ms: some sit inside removed slices.
        std::ofstream captions(File("talk.srt"));
        // Cue 26 is written as 00:00:01,040 --> 00:00:01,045. The millisecond part is at most 960
        // before the 5 is added, so the end never has to carry into the next second. SRT numbers
        // count from 1 while the texts count from 0, and the caption test below expects the texts.
        for (int i = 0; i < kCueCount; ++i) {
            char line[128];
            std::snprintf(line, sizeof line, "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\ncue %d\n\n", i + 1,
                          i * 40 / 1000, i * 40 % 1000, i * 40 / 1000, i * 40 % 1000 + 5, i);
            captions << line;
        }
        // Flushes and closes the file before the tool is started, as the tool would otherwise read
        // captions that are still partly in the buffer.
        captions.close();
        carve = new KerfixTest::CommandResult(KerfixTest::RunKerfix({"carve",      File("talk.mp4"),
                                                                     "--to",       std::to_string(kTargetFrames) + "f",
                                                                     "-o",         File("carved.mp4"),
                                                                     "--timeline", File("carved.otio"),
                                                                     "--timeline", File("carved.mlt"),
                                                                     "--timeline", File("carved.xml"),
                                                                     "--timeline", File("carved.fcpxml"),
                                                                     "--map",      File("map.json"),
                                                                     "--captions", File("talk.srt"),
                                                                     "--report",   File("report.html"),
                                                                     "--cuts",     File("cuts.csv"),
                                                                     "--progress", "machine",
                                                                     "--json"}));
        // With --json, stdout holds the result alone; the progress goes to stderr.
        json parsed = json::parse(carve->out, nullptr, false);
        // Parsing is told not to throw, so bad output leaves result null. SetUp then reports it in
        // each test together with what the tool printed.
        if (carve->exitCode == 0 && !parsed.is_discarded()) result = new json(std::move(parsed));
    }
    // Resets the pointers after deleting, so a repeated run of the suite starts from the same
    // state as the first. Deleting a null result, left by a failed carve, does nothing.
    static void TearDownTestSuite()
    {
        delete result;
        delete carve;
        delete folder;
        result = nullptr;
        carve = nullptr;
        folder = nullptr;
    }
    // A failed ASSERT here keeps the test's body from running, so the tests can dereference result
    // without checking it again.
    void SetUp() override
    {
        ASSERT_EQ(carve->exitCode, 0) << carve->err;
        ASSERT_NE(result, nullptr) << carve->out;
    }

    static std::string File(const std::string& name) { return folder->File(name); }
    static std::size_t VideoCuts() { return (*result)["cuts"].size(); }
    // Counts the cuts whose transition lasts longer than zero seconds. The timelines and the
    // report should show one transition for each of these and a plain cut for the others.
    static std::size_t VideoDissolves()
    {
        std::size_t count = 0;
        for (const json& cut : (*result)["cuts"]) count += cut["transition"].get<double>() > 0;
        return count;
    }

    // Static because GoogleTest makes a new fixture object for each test, while the carve must be
    // kept between them.
    static KerfixTest::TemporaryFolder* folder;
    static KerfixTest::CommandResult* carve;
    static json* result;
};

KerfixTest::TemporaryFolder* EditorOutputs::folder = nullptr;
KerfixTest::CommandResult* EditorOutputs::carve = nullptr;
json* EditorOutputs::result = nullptr;

TEST_F(EditorOutputs, WritesEachOutputWholeAndNothingElse)
{
    // In the order of the options on the command line. The captions have no output name of their
    // own there: the retimed file takes the name of the rendered one, so talk.srt becomes
    // carved.srt.
    const std::vector<std::string> expected{File("carved.otio"),   File("carved.mlt"), File("carved.xml"),
                                            File("carved.fcpxml"), File("map.json"),   File("carved.srt"),
                                            File("report.html"),   File("cuts.csv")};
    EXPECT_EQ((*result)["written"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ((*result)["frames"], kTargetFrames);
    std::set<std::string> files;
    // The order of a directory listing is unspecified, so the paths are compared as sets. A
    // temporary file left beside the outputs would make the sets differ.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder->Path())) files.insert(entry.path().string());
    std::set<std::string> wanted(expected.begin(), expected.end());
    // The two inputs stay in the folder, and the rendered file is on disk although "written" does
    // not list it.
    wanted.insert({File("talk.mp4"), File("talk.srt"), File("carved.mp4")});
    EXPECT_EQ(files, wanted);
}

TEST_F(EditorOutputs, TimelinesCarryTheCarvedClipsOnTheFrameGrid)
{
    // Each cut lies between two kept pieces, so k cuts make k + 1 clips. The same two counts are
    // then expected from the OTIO, xmeml and FCPXML files.
    const std::size_t clips = VideoCuts() + 1;
    const std::size_t dissolves = VideoDissolves();
    // Without a cut the counts below would hold for a timeline that was never carved.
    ASSERT_GT(VideoCuts(), 0u);

    // OpenTimelineIO: the picture track first, every value a whole frame at 30000/1001.
    const json otio = json::parse(Read(File("carved.otio")));
    const json& v1 = otio["tracks"]["children"][0];
    EXPECT_EQ(v1["kind"], "Video");
    std::size_t otioClips = 0, otioTransitions = 0;
    double frames = 0;
    // A transition overlaps the clips beside it and takes no time of its own, so it is counted but
    // left out of the sum of durations.
    for (const json& item : v1["children"]) {
        if (item["OTIO_SCHEMA"] == "Transition.1") {
            ++otioTransitions;
            continue;
        }
        ++otioClips;
        for (const char* key : {"start_time", "duration"}) {
            const json& time = item["source_range"][key];
            EXPECT_DOUBLE_EQ(time["rate"].get<double>(), 30000.0 / 1001.0);
            EXPECT_EQ(time["value"].get<double>(), std::floor(time["value"].get<double>()));
        }
        frames += item["source_range"]["duration"]["value"].get<double>();
    }
    EXPECT_EQ(otioClips, clips);
    EXPECT_EQ(otioTransitions, dissolves);
    // Exact equality works on these doubles because the loop has just checked that each value is
    // whole.
    EXPECT_EQ(frames, kTargetFrames);
    EXPECT_EQ(otio["tracks"]["children"][1]["kind"], "Audio");

    // Final Cut Pro 7 XML.
    pugi::xml_document xmeml;
    ASSERT_TRUE(xmeml.load_file(File("carved.xml").c_str()));
    const pugi::xml_node sequence = xmeml.child("xmeml").child("sequence");
    EXPECT_STREQ(sequence.child("rate").child_value("ntsc"), "TRUE");
    EXPECT_EQ(std::stoi(sequence.child_value("duration")), kTargetFrames);
    // Picks the first video track. The relative XPath queries below match direct children alone,
    // so a clipitem nested deeper would not be counted.
    const pugi::xml_node videoTrack = sequence.child("media").child("video").child("track");
    EXPECT_EQ(videoTrack.select_nodes("clipitem").size(), clips);
    EXPECT_EQ(videoTrack.select_nodes("transitionitem").size(), dissolves);

    // FCPXML: every time a whole frame, every clip within its asset.
    pugi::xml_document fcpxml;
    ASSERT_TRUE(fcpxml.load_file(File("carved.fcpxml").c_str()));
    const pugi::xml_node root = fcpxml.child("fcpxml");
    // FcpxmlFrames returns -1 for a time off the grid, so the test for 0 or more in the next loop
    // checks alignment as well as sign.
    const long long assetFrames = FcpxmlFrames(root.child("resources").child("asset").attribute("duration").value());
    for (const pugi::xpath_node found : root.select_nodes("//*[@offset or @duration or @start]"))
        for (const char* name : {"offset", "duration", "start"})
            if (found.node().attribute(name)) {
                EXPECT_GE(FcpxmlFrames(found.node().attribute(name).value()), 0) << found.node().name() << " " << name;
            }
    // Compares with the asset's duration alone, which suits media whose own clock starts at 0. The
    // timecode test further down has media that start at one hour, where this sum would be far
    // larger.
    for (const pugi::xpath_node clip : root.select_nodes("//asset-clip"))
        EXPECT_LE(FcpxmlFrames(clip.node().attribute("start").value()) +
                      FcpxmlFrames(clip.node().attribute("duration").value()),
                  assetFrames);
    // The spine holds the main storyline. Its parent is the sequence, whose duration must be the
    // whole carved length.
    const pugi::xml_node spine = root.select_node("//sequence/spine").node();
    EXPECT_EQ(spine.select_nodes("asset-clip").size(), clips);
    EXPECT_EQ(spine.select_nodes("transition").size(), dissolves);
    EXPECT_EQ(FcpxmlFrames(spine.parent().attribute("duration").value()), kTargetFrames);

    // MLT: one luma per dissolve.
    const std::string mlt = Read(File("carved.mlt"));
    std::size_t lumas = 0;
    // Counts the text of elements that hold just the word luma, by searching the raw file.
    // Starting again one character further on finds each match once.
    for (std::size_t at = mlt.find(">luma<"); at != std::string::npos; at = mlt.find(">luma<", at + 1)) ++lumas;
    EXPECT_EQ(lumas, dissolves);
}

// Every picture cut is a marker where it lies in the carved timeline, in each format that
// holds markers, and a row of the cut list; the sound's cuts are rows too.
TEST_F(EditorOutputs, EachCutIsMarkedAndListed)
{
    // A multiset, so that two cuts that land on the same carved frame still count as two, both
    // here and in the markers compared with it.
    std::multiset<long long> listed;
    std::size_t soundRows = 0;
    std::istringstream csv(Read(File("cuts.csv")));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "track,source_timecode,record_timecode,source_seconds,record_seconds,kind,length_seconds,"
                    "transition_seconds,action,score");
    while (std::getline(csv, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
        // std::getline gives no field after a last comma: "a,b," splits into two. The empty last
        // field is added by hand, so that the count of ten holds for such a row too.
        if (line.back() == ',') fields.emplace_back();
        ASSERT_EQ(fields.size(), 10u) << line;
        // Rounding to the nearest frame absorbs the six decimals of the file: 1.001000 s gives 30.
        // The timecode check below needs more care. Frame 2 starts at 0.0667333 s and is printed
        // as 0.066733, just before its own start, so 6e-7 s is added to carry it over before it is
        // aligned to a frame.
        const long long recordFrame = std::llround(std::stod(fields[4]) * 30000.0 / 1001.0);
        // The timecodes name the frames that hold the times.
        for (const auto& [timecode, seconds] : {std::pair{fields[1], fields[3]}, std::pair{fields[2], fields[4]}})
            EXPECT_EQ(KerfixTool::TargetDuration::ParseLength(timecode, kNtsc),
                      TickTime::FromSeconds(std::stod(seconds) + 6e-7).AlignToFrame(kNtsc)) // six decimals
                << line;
        // The picture's record frames are kept to be compared with the markers. The sound's rows
        // are counted but get no marker here, since the markers follow the picture where there is
        // one.
        if (fields[0] == "picture") {
            listed.insert(recordFrame);
            // Tests how the field begins, so "remove" and "remove with transition" both pass. This
            // carve makes the clip shorter, so no insertion is expected.
            EXPECT_EQ(fields[5].rfind("remove", 0), 0u) << line;
        } else {
            EXPECT_EQ(fields[0], "sound") << line;
            ++soundRows;
        }
    }
    // Together with the marker sets below, this ties the cut list, the JSON result and the
    // timelines to one another.
    EXPECT_EQ(listed.size(), VideoCuts());
    EXPECT_EQ(soundRows, (*result)["audio_cuts"].size());

    std::multiset<long long> otioMarkers;
    const json otio = json::parse(Read(File("carved.otio")));
    // These markers sit on the stack that holds the tracks and not on a clip, so their times are
    // already in the carved timeline.
    for (const json& marker : otio["tracks"]["markers"])
        otioMarkers.insert(std::llround(marker["marked_range"]["start_time"]["value"].get<double>()));
    EXPECT_EQ(otioMarkers, listed);

    std::multiset<long long> xmemlMarkers;
    pugi::xml_document xmeml;
    ASSERT_TRUE(xmeml.load_file(File("carved.xml").c_str()));
    // The markers are direct children of the sequence, and "in" is a frame number of the carved
    // timeline.
    for (const pugi::xpath_node marker : xmeml.select_nodes("/xmeml/sequence/marker"))
        xmemlMarkers.insert(std::stoll(marker.node().child_value("in")));
    EXPECT_EQ(xmemlMarkers, listed);

    // In the time of the clip that holds it: offset + (marker start - clip start).
    std::multiset<long long> fcpxmlMarkers;
    pugi::xml_document fcpxml;
    ASSERT_TRUE(fcpxml.load_file(File("carved.fcpxml").c_str()));
    // The star takes a marker under any kind of spine element. For a clip with offset 40 and start
    // 45, a marker at 47 lies 2 frames within it and so at frame 42 of the timeline.
    for (const pugi::xpath_node found : fcpxml.select_nodes("//sequence/spine/*/marker")) {
        const pugi::xml_node clip = found.node().parent();
        const long long within = FcpxmlFrames(found.node().attribute("start").value()) -
                                 FcpxmlFrames(clip.attribute("start").value());
        EXPECT_GE(within, 0);
        // The end is exclusive: a marker on a clip's last edge belongs to the clip that follows.
        EXPECT_LT(within, FcpxmlFrames(clip.attribute("duration").value()));
        fcpxmlMarkers.insert(FcpxmlFrames(clip.attribute("offset").value()) + within);
    }
    EXPECT_EQ(fcpxmlMarkers, listed);
}

// The loudness of `samples` in steps of a millisecond.
std::vector<double> Envelope(const std::vector<float>& samples)
{
    // 48 samples make a millisecond at 48000 Hz, so the samples must come at that rate for an
    // index of the result to mean milliseconds.
    constexpr std::size_t kStep = 48;
    std::vector<double> envelope;
    // Each value is the root mean square of one whole step. A remainder shorter than a step is
    // dropped, so 100 samples give two values, and fewer than 48 give none.
    for (std::size_t at = 0; at + kStep <= samples.size(); at += kStep) {
        double sum = 0;
        for (std::size_t i = at; i < at + kStep; ++i) sum += double(samples[i]) * samples[i];
        envelope.push_back(std::sqrt(sum / kStep));
    }
    return envelope;
}

// melt plays the MLT file as the tool renders the carve with plain dissolves: every frame,
// dissolves too, in the same colours (a profile of another colour matrix than the media's would
// shift them), and the sound in step with the tool's within a frame: MLT places edits on
// frames, so there the sound follows the picture's cuts, where the tool's follows its own finer
// edits near them. (The tool's own transitions show source pictures, not the editor's mix.)
TEST_F(EditorOutputs, TheMltTimelinePlaysInMeltWhatTheToolRenders)
{
    if (!KerfixTest::FindProgram("melt"))
        GTEST_SKIP()
            << "melt is not installed (scripts/install-dependencies.sh installs it); the MLT file is not rendered";
    // The low crf and the PCM sound keep encoding loss small beside the limits below, so a
    // difference points to the timeline and not to the codec.
    const KerfixTest::CommandResult rendered =
        KerfixTest::RunCommand({"melt", "-silent", File("carved.mlt"), "-consumer", "avformat:" + File("melt.mkv"),
                                "vcodec=libx264", "preset=ultrafast", "crf=10", "acodec=pcm_s16le"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    // The suite's own carve uses the tool's default transitions, which melt cannot reproduce. This
    // second carve to the same length uses plain dissolves and serves for the pictures.
    const KerfixTest::CommandResult dissolved =
        KerfixTest::RunKerfix({"carve", File("talk.mp4"), "--to", std::to_string(kTargetFrames) + "f", "-o",
                               File("dissolved.mp4"), "--transition", "dissolve", "--quiet"});
    ASSERT_EQ(dissolved.exitCode, 0) << dissolved.err;
    const auto melts = KerfixTest::Thumbnails(File("melt.mkv")), ours = KerfixTest::Thumbnails(File("dissolved.mp4"));
    // Both counts are checked first because the loop below pairs the thumbnails by index.
    ASSERT_EQ(melts.size(), std::size_t(kTargetFrames));
    ASSERT_EQ(ours.size(), std::size_t(kTargetFrames));
    for (std::size_t n = 0; n < ours.size(); ++n)
        EXPECT_LT(KerfixTest::MeanDifference(melts[n], ours[n]), 1.5) << "frame " << n;

    // Each half second of sound (a tone burst's edges in each) lines up best within a frame.
    const std::vector<double> meltSound = Envelope(KerfixTest::MonoSamples(File("melt.mkv")));
    // The sound is compared with the suite's carve and not with the dissolved one.
    const std::vector<double> ourSound = Envelope(KerfixTest::MonoSamples(File("carved.mp4")));
    // In milliseconds, since an envelope holds one value for each. The search must reach further
    // than the lag allowed below, or the check could never fail.
    constexpr std::ptrdiff_t kSearch = 40, kSegment = 500;
    // A frame is 33.37 ms, which rounds to 33; with 2 ms of slack the limit is 35, inside the
    // search of 40.
    const std::ptrdiff_t oneFrame = std::lround(1000.0 * 1001.0 / 30000.0) + 2;
    // Leaves room for the search at the far end, as starting at kSearch does at the near one, so i
    // + lag stays within both envelopes. The carved 100 frames last about 3337 ms, which gives six
    // segments, from 40 to 3040.
    const std::ptrdiff_t usable = std::ptrdiff_t(std::min(meltSound.size(), ourSound.size())) - kSearch;
    int segments = 0;
    for (std::ptrdiff_t start = kSearch; start + kSegment <= usable; start += kSegment, ++segments) {
        std::ptrdiff_t bestLag = 0;
        double best = INFINITY;
        // Tries each lag and keeps the one with the smallest sum of differences. On a tie the
        // first one stays, so a segment of even loudness would report -40 and fail. The method
        // relies on each segment having an edge in its sound.
        for (std::ptrdiff_t lag = -kSearch; lag <= kSearch; ++lag) {
            double difference = 0;
            for (std::ptrdiff_t i = start; i < start + kSegment; ++i)
                difference += std::abs(ourSound[std::size_t(i)] - meltSound[std::size_t(i + lag)]);
            if (difference < best) best = difference, bestLag = lag;
        }
        EXPECT_LE(std::abs(bestLag), oneFrame) << "the sound from " << start << " ms";
    }
    // Guards against an empty comparison: if either sound were too short, the loop would check
    // little or nothing.
    EXPECT_GE(segments, 4);
    fs::remove(File("melt.mkv"));
}

// Every frame the picture kept plays where the map says: read from the carved timeline's clips.
TEST_F(EditorOutputs, TheTimeMapFollowsTheEditedPicture)
{
    // Reads the map back through the tool's own reader, so the file format is tested along with
    // the times.
    const KerfixTool::CarveMap map = KerfixTool::TimeMapFile::Read(File("map.json"));
    EXPECT_EQ(map.VideoCuts().size(), VideoCuts());
    EXPECT_EQ(map.Removed().size(), VideoCuts());
    const json otio = json::parse(Read(File("carved.otio")));
    std::int64_t position = 0;
    std::int64_t checked = 0;
    // Walks the picture track and keeps the carved position of each clip's first frame. If the
    // first clip holds source frames 0 to 29 and the second starts at 31, then position is 30 and
    // the map must take 31 to 30.
    for (const json& item : otio["tracks"]["children"][0]["children"]) {
        if (item["OTIO_SCHEMA"] != "Clip.2") continue;
        const auto in = static_cast<std::int64_t>(item["source_range"]["start_time"]["value"].get<double>());
        const auto length = static_cast<std::int64_t>(item["source_range"]["duration"]["value"].get<double>());
        for (std::int64_t f = 0; f < length; ++f, ++checked)
            ASSERT_EQ(map.Map(TickTime(in + f, kNtsc)), TickTime(position + f, kNtsc)) << "source frame " << in + f;
        position += length;
    }
    // Shows that the clips cover the whole carved picture, so that no frame escaped the comparison
    // above.
    EXPECT_EQ(checked, kTargetFrames);
}

TEST_F(EditorOutputs, CaptionsAreRetimedBesideTheOutputWithoutLosingACue)
{
    const KerfixTool::CaptionFile retimed = KerfixTool::CaptionFile::Read(File("carved.srt"));
    // A cue whose time was removed entirely must still be there, so the count is the same as
    // before the carve.
    ASSERT_EQ(retimed.cues.size(), std::size_t(kCueCount));
    const TickTime frame(1, kNtsc);
    // A cue lasts 5 ms. Writing both ends in whole milliseconds can cost it up to one, so 4 ms is
    // the least accepted below.
    const TickTime millisecond = TickTime::FromTicks(tessera::kTicksPerSecond / 1000);
    for (std::size_t i = 0; i < retimed.cues.size(); ++i) {
        const KerfixTool::CaptionFile::Cue& cue = retimed.cues[i];
        EXPECT_EQ(cue.text, "cue " + std::to_string(i));
        // As long as it was, shorter than a frame, even where it sat in a removed slice (both
        // ends are written to the millisecond).
        EXPECT_GE(cue.end - cue.start, TickTime::FromTicks(4 * millisecond.GetTicks())) << i;
        EXPECT_LT(cue.end - cue.start, frame) << i;
        // A cue may start exactly where the one before it ends. This also shows that the order
        // survived the carve.
        if (i > 0) {
            EXPECT_GE(cue.start, retimed.cues[i - 1].end) << i;
        }
    }
    // The carved picture lasts about 3.337 s, and the last cue may end at most a tenth of a second
    // after that.
    EXPECT_LE(retimed.cues.back().end.ToSeconds(), kTargetFrames / (30000.0 / 1001.0) + 0.1);
    // FFmpeg's reader takes every cue, without a warning.
    const KerfixTest::CommandResult read = KerfixTest::RunCommand(
        {"ffprobe", "-v", "warning", "-show_entries", "packet=pts_time", "-of", "csv=p=0", File("carved.srt")});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // The log level is "warning", so an empty stderr means that the reader had nothing to object
    // to.
    EXPECT_EQ(read.err, "");
    // ffprobe prints one line for each packet, and each cue is one packet.
    EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), kCueCount);
}

TEST_F(EditorOutputs, TheReportShowsTheCarveInABrowser)
{
    const std::optional<std::string> browser = KerfixTest::ChromiumPage::Browser();
    if (!browser)
        GTEST_SKIP()
            << "chromium is not installed (scripts/install-dependencies.sh installs it); the report is not opened";
    // Opens the page at a wide and a narrow width, because the layout checks below depend on it.
    for (const int width : {1400, 800}) {
        KerfixTest::ChromiumPage page(*browser, File("report.html"), width, 1000);
        EXPECT_EQ(page.Problems(), std::vector<std::string>{}) << width;
        // The selector is placed between single quotes in the script, so it must not contain one
        // itself.
        const auto count = [&](const std::string& selector) {
            return page.Evaluate("document.querySelectorAll('" + selector + "').length").get<std::size_t>();
        };
        // The page draws its marks from the same carve as the JSON result, so the counts must
        // agree with it: one line for each cut, one box for each transition and one table row for
        // each cut of picture or sound.
        EXPECT_EQ(count("#video-cuts line.cut.remove"), VideoCuts());
        EXPECT_EQ(count("#video-cuts rect.transition"), VideoDissolves());
        EXPECT_EQ(count("#audio-cuts line.audio-cut"), (*result)["audio_cuts"].size());
        EXPECT_EQ(count("#cuts tbody tr"), VideoCuts() + (*result)["audio_cuts"].size());
        EXPECT_EQ(count("img.thumb.before"), 4u);
        EXPECT_EQ(count("img.thumb.after"), 4u);
        // The clip has 120 frames and the carve keeps 100.
        EXPECT_EQ(page.Evaluate("document.querySelector('#frames-removed td').textContent"), "20");
        // A content width above the window's would make the page scroll sideways.
        EXPECT_LE(page.Evaluate("document.documentElement.scrollWidth").get<int>(), width);
        // The whole page as a person sees it, kept where KERFIX_REPORT_SCREENSHOTS says.
        KerfixTest::TemporaryFolder shots;
        const std::string png = shots.File("report-" + std::to_string(width) + ".png");
        page.Screenshot(png, 8000);
        // A PNG starts with 8 signature bytes, then the length and the name of the IHDR chunk, 4
        // bytes each. The width follows at byte 16 and the height at byte 20, so 24 bytes are
        // enough.
        const std::string header = Read(png).substr(0, 24);
        ASSERT_EQ(header.substr(1, 3), "PNG");
        // PNG stores numbers with the highest byte first. Each char goes through uint8_t before it
        // is widened, because a plain char may be signed and a byte of 128 or more would then fill
        // the upper bits. For 1400 the bytes 0, 0, 5, 120 give 5 * 256 + 120.
        const auto be32 = [&](std::size_t at) {
            return (std::uint32_t(std::uint8_t(header[at])) << 24) | (std::uint32_t(std::uint8_t(header[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(header[at + 2])) << 8) | std::uint32_t(std::uint8_t(header[at + 3]));
        };
        EXPECT_EQ(be32(16), std::uint32_t(width));
        // The picture must be as tall as the document, which shows that the screenshot was not cut
        // off at the window's 1000 pixels.
        EXPECT_EQ(be32(20), page.Evaluate("document.documentElement.scrollHeight").get<std::uint32_t>());
        // The named folder must exist already, since copy_file creates no directories. Without the
        // variable the picture is not copied out of the temporary folder.
        if (const char* keep = std::getenv("KERFIX_REPORT_SCREENSHOTS"))
            fs::copy_file(png, fs::path(keep) / fs::path(png).filename(), fs::copy_options::overwrite_existing);
    }
}

// The sync lane draws, at every frame before the carve, the offset the tool measured at the
// frame it became, on the lane's own scale: late above the zero line, the window 60 ms late
// to 40 ms early.
TEST_F(EditorOutputs, TheReportDrawsTheSyncTheToolMeasured)
{
    const json& sync = (*result)["sync"];
    ASSERT_TRUE(sync.is_object()) << "the clip has sound";
    // One offset in seconds for each frame of the carved picture, so it is indexed by the frame
    // after the carve.
    const std::vector<double> offsets = sync["frame_offsets"].get<std::vector<double>>();
    ASSERT_EQ(offsets.size(), std::size_t(kTargetFrames));
    // If all offsets were 0, a lane drawn upside down would pass as well.
    ASSERT_TRUE(std::any_of(offsets.begin(), offsets.end(), [](double v) { return v != 0; }))
        << "the carve moved the sound nowhere; the lane's sign is not seen";
    const std::optional<std::string> browser = KerfixTest::ChromiumPage::Browser();
    if (!browser)
        GTEST_SKIP()
            << "chromium is not installed (scripts/install-dependencies.sh installs it); the report is not opened";
    KerfixTest::ChromiumPage page(*browser, File("report.html"), 1400, 1000);
    // Returns five heights in the lane's own units: the zero line, the upper bound, the lower
    // bound, and the window's top and bottom. SVG heights grow downwards, so the smaller of the
    // two bounds is the upper one, and a late offset has a smaller y than the zero line.
    const json scale = page.Evaluate(R"((lane => {
        const y = (e) => e.y1.baseVal.value, w = lane.querySelector('.window');
        const bounds = [...lane.querySelectorAll('.bound')].map(y);
        return [y(lane.querySelector('.zero')), Math.min(...bounds), Math.max(...bounds), w.y.baseVal.value,
                w.y.baseVal.value + w.height.baseVal.value];
    })(document.getElementById('sync-offset')))");
    const double zero = scale[0].get<double>();
    // The distance from the zero line to the upper bound stands for sync["bound"] seconds, which
    // gives the scale for turning the drawn heights back into seconds.
    const double unitsPerSecond = (zero - scale[1].get<double>()) / sync["bound"].get<double>();
    ASSERT_GT(unitsPerSecond, 0);
    // The two bounds lie equally far from zero, so one scale serves both directions.
    EXPECT_NEAR(scale[2].get<double>() - zero, zero - scale[1].get<double>(), 0.02);
    EXPECT_NEAR((zero - scale[3].get<double>()) / unitsPerSecond, 0.060, 1e-4);
    EXPECT_NEAR((scale[4].get<double>() - zero) / unitsPerSecond, 0.040, 1e-4);

    const KerfixTool::CarveMap map = KerfixTool::TimeMapFile::Read(File("map.json"));
    const json points =
        page.Evaluate("[...document.querySelector('#sync-offset .offset-line').points].map(p => [p.x, p.y])");
    // The drawn line has a point for each frame before the carve, 120 of them, while the offsets
    // have one for each of the 100 after it.
    const std::int64_t frames = map.GetSettings().originalDuration.ToFrame64(kNtsc);
    ASSERT_EQ(points.size(), std::size_t(frames));
    for (std::int64_t f = 0; f < frames; ++f) {
        const TickTime before(f, kNtsc);
        // A frame inside a removed slice maps to the place where the slice closed, so several
        // points of the drawn line can share one measured offset.
        const std::int64_t after = map.Map(before).ToFrame64(kNtsc);
        // Stops before offsets is indexed with a frame that the carved picture does not have.
        ASSERT_LT(after, kTargetFrames) << "source frame " << f;
        EXPECT_NEAR(points[f][0].get<double>(), before.ToSeconds(), 1e-4) << f;
        EXPECT_NEAR((zero - points[f][1].get<double>()) / unitsPerSecond, offsets[std::size_t(after)], 1e-4)
            << "source frame " << f << ", carved frame " << after;
    }
    // The card names the larger of the two extremes. The lead counts as negative, so it is negated
    // before the comparison: a lag of 12 and a lead of -20 give "20 ms".
    const std::string card = page.Evaluate("document.getElementById('card-sync').textContent").get<std::string>();
    const long lag = std::lround(sync["worst_lag"].get<double>() * 1000);
    const long lead = std::lround(sync["worst_lead"].get<double>() * 1000);
    EXPECT_NE(card.find(std::to_string(std::max(lag, -lead)) + " ms"), std::string::npos) << card;
}

TEST_F(EditorOutputs, MachineProgressIsOneLinePerUpdate)
{
    // Each line has a stage, a fraction with four decimals, a fixed 1, and a last number that is
    // either -1.0 or has one decimal. The first two are captured for the checks on order below.
    const std::regex format(R"(^(carve|export)~([01]\.\d{4})~1~(-1\.0|\d+\.\d)$)");
    std::istringstream lines(carve->err);
    std::string line;
    std::vector<std::pair<std::string, double>> updates;
    while (std::getline(lines, line)) {
        std::smatch match;
        // Stderr must hold nothing but progress, so a stray message or an empty line between
        // updates fails here.
        ASSERT_TRUE(std::regex_match(line, match, format)) << "'" << line << "'";
        updates.emplace_back(match[1], std::stod(match[2]));
    }
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.front().first, "carve");
    EXPECT_EQ(updates.back(), std::make_pair(std::string("export"), 1.0));
    // Each stage runs forward and closes at 1.
    for (std::size_t i = 1; i < updates.size(); ++i) {
        // Within a stage the fraction may repeat but not fall. Where the stage changes, the one
        // before must have reached exactly 1, which "1.0000" parses to without rounding. The last
        // stage is covered by the check on the final update above.
        if (updates[i].first == updates[i - 1].first) {
            EXPECT_GE(updates[i].second, updates[i - 1].second);
        } else {
            EXPECT_EQ(updates[i - 1].second, 1.0) << updates[i - 1].first;
        }
    }
}

// "107999892/30000s" as seconds.
double FcpxmlSeconds(const std::string& time)
{
    const std::size_t slash = time.find('/');
    // Whole seconds come without a fraction, as in "3600s". Unlike FcpxmlFrames this takes any
    // frame rate, at the price of comparing with a tolerance.
    if (slash == std::string::npos) return std::stod(time.substr(0, time.size() - 1));
    return std::stod(time.substr(0, slash)) / std::stod(time.substr(slash + 1, time.size() - slash - 2));
}

// The source's start timecode reaches the rendered file and every timeline, and the OTIO
// reads back to clips that start at the source's first frame.
TEST(EditorOutputsTimecode, ReachesTheFileAndEveryTimeline)
{
    // At 25 frames per second an hour is 90000 frames. Drop-frame timecode at 29.97 counts 108000
    // less two numbers for 54 of the 60 minutes, which is 107892.
    struct Case {
        const char* rate;
        const char* timecode;
        std::int64_t frame;
        const char* format; // DF or NDF
    } cases[] = {{"25", "01:00:00:00", 90000, "NDF"}, {"30000/1001", "01:00:00;00", 107892, "DF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timecode);
        KerfixTest::TemporaryFolder folder;
        const std::string input = folder.File("in.mp4");
        KerfixTest::TestClip clip{c.rate, 3.0, 160, 90};
        clip.timecode = c.timecode;
        KerfixTest::MakeTestClip(input, clip);
        const KerfixTest::CommandResult carved = KerfixTest::RunKerfix(
            {"carve", input, "--to", "-10%", "--quiet", "-o", folder.File("out.mp4"), "--timeline", folder.File("out.otio"),
             "--timeline", folder.File("out.fcpxml"), "--timeline", folder.File("out.xml"), "--timeline",
             folder.File("out.mlt"), "--map", folder.File("out.json"), "--cuts", folder.File("out.csv"), "--report",
             folder.File("out.html")});
        ASSERT_EQ(carved.exitCode, 0) << carved.err;
        // Comparing with a std::string compares the text; two char pointers would be compared by
        // address.
        const FrameRate rate = c.rate == std::string("25") ? FrameRate::FromFramesPerSecond(25) : kNtsc;
        // 3600 s at 25 frames per second but 3599.9964 s at 29.97, since drop-frame timecode only
        // comes close to the real clock.
        const double seconds = TickTime(c.frame, rate).ToSeconds();

        const KerfixTest::CommandResult probed = KerfixTest::RunCommand(
            {"ffprobe", "-v", "error", "-show_entries", "stream_tags=timecode", "-of", "json", folder.File("out.mp4")});
        ASSERT_EQ(probed.exitCode, 0) << probed.err;
        EXPECT_NE(probed.out.find(std::string("\"timecode\": \"") + c.timecode + "\""), std::string::npos) << probed.out;

        const json otio = json::parse(Read(folder.File("out.otio")));
        for (const json& track : otio["tracks"]["children"])
            for (const json& item : track["children"]) {
                // Gaps and transitions have no media reference to look into.
                if (item["OTIO_SCHEMA"] != "Clip.2") continue;
                // The media's range starts at its timecode, and the source ranges count on that
                // same clock. A clip that starts before the media would point to frames that do
                // not exist.
                const json& start = item["media_references"]["DEFAULT_MEDIA"]["available_range"]["start_time"];
                EXPECT_NEAR(start["value"].get<double>() / start["rate"].get<double>(), seconds, 1e-6);
                const json& in = item["source_range"]["start_time"];
                EXPECT_GE(in["value"].get<double>() / in["rate"].get<double>(), seconds - 1e-6);
            }
        // The reader takes the media's start off again, so sourceIn counts from the first frame.
        // Zero for the first clip means that the carve kept the opening frame and that an hour was
        // neither lost nor added twice.
        const timeline::Timeline read = timeline::OtioReader::Read(folder.File("out.otio"));
        ASSERT_FALSE(read.tracks.empty());
        ASSERT_FALSE(read.tracks[0].clips.empty());
        EXPECT_EQ(read.tracks[0].clips[0].sourceIn, TickTime());
        for (const timeline::Timeline::Track& track : read.tracks)
            for (const timeline::Timeline::Clip& each : track.clips) EXPECT_GE(each.sourceIn, TickTime());

        pugi::xml_document fcpxml;
        ASSERT_TRUE(fcpxml.load_file(folder.File("out.fcpxml").c_str()));
        EXPECT_NEAR(FcpxmlSeconds(fcpxml.select_node("//asset").node().attribute("start").value()), seconds, 1e-9);
        // The first clip plays from the source's first frame, so its start equals the asset's.
        const pugi::xml_node first = fcpxml.select_node("//sequence/spine/asset-clip").node();
        EXPECT_NEAR(FcpxmlSeconds(first.attribute("start").value()), seconds, 1e-9);
        EXPECT_STREQ(first.attribute("tcFormat").value(), c.format);

        pugi::xml_document xmeml;
        ASSERT_TRUE(xmeml.load_file(folder.File("out.xml").c_str()));
        // Final Cut Pro 7 XML gives the timecode as text and as a frame number, and the two must
        // agree under the given display format.
        const pugi::xml_node timecode = xmeml.select_node("//clipitem/file/timecode").node();
        EXPECT_STREQ(timecode.child_value("string"), c.timecode);
        EXPECT_EQ(std::stoll(timecode.child_value("frame")), c.frame);
        EXPECT_STREQ(timecode.child_value("displayformat"), c.format);

        pugi::xml_document mlt;
        ASSERT_TRUE(mlt.load_file(folder.File("out.mlt").c_str()));
        // The timecode is a property of each producer. The set is checked for being empty first,
        // as the loop below would otherwise pass without comparing anything.
        const pugi::xpath_node_set tagged = mlt.select_nodes("//producer/property[@name='meta.attr.timecode.markup']");
        ASSERT_FALSE(tagged.empty());
        for (const pugi::xpath_node& property : tagged) EXPECT_STREQ(property.node().child_value(), c.timecode);

        // The sequences start at the source's timecode too.
        EXPECT_NEAR(otio["global_start_time"]["value"].get<double>() / otio["global_start_time"]["rate"].get<double>(),
                    seconds, 1e-6);
        // The sequence has its own start and format, apart from those of the asset and the clips
        // checked above.
        const pugi::xml_node sequence = fcpxml.select_node("//sequence").node();
        EXPECT_NEAR(FcpxmlSeconds(sequence.attribute("tcStart").value()), seconds, 1e-9);
        EXPECT_STREQ(sequence.attribute("tcFormat").value(), c.format);
        const pugi::xml_node sequenceTimecode = xmeml.select_node("/xmeml/sequence/timecode").node();
        EXPECT_STREQ(sequenceTimecode.child_value("string"), c.timecode);
        EXPECT_EQ(std::stoll(sequenceTimecode.child_value("frame")), c.frame);
        EXPECT_STREQ(sequenceTimecode.child_value("displayformat"), c.format);

        // kerfix map answers each cut's source timecode with its record timecode, as the cut
        // list and the report say them, and refuses a time before the source's first frame.
        std::istringstream rows(Read(folder.File("out.csv")));
        std::string row;
        // Skips the header.
        std::getline(rows, row);
        const std::string report = Read(folder.File("out.html"));
        int checked = 0;
        // Three picture rows are enough, as each one starts the tool again. The check after the
        // loop fails if the list held fewer.
        while (std::getline(rows, row) && checked < 3) {
            std::vector<std::string> fields;
            std::istringstream cells(row);
            for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
            if (fields[0] != "picture") continue;
            ++checked;
            // Fields 1 and 2 are the source and the record timecode. The command is given the
            // first and must print it back as its first word, then the second after the arrow.
            const KerfixTest::CommandResult mapped = KerfixTest::RunKerfix({"map", folder.File("out.json"), fields[1]});
            ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
            EXPECT_EQ(mapped.out.substr(0, mapped.out.find(' ')), fields[1]);
            EXPECT_NE(mapped.out.find("\u2192 " + fields[2] + " ("), std::string::npos) << mapped.out << row;
            // Searching with the cell's markup around it finds the timecode as a whole table cell
            // and not as part of other text.
            EXPECT_NE(report.find(">" + fields[1] + "</td>"), std::string::npos) << fields[1];
            EXPECT_NE(report.find(">" + fields[2] + "</td>"), std::string::npos) << fields[2];
        }
        EXPECT_EQ(checked, 3);
        // The last frame before the hour: 89999 at 25 frames per second, 107891 in drop-frame. It
        // is valid timecode, so the refusal has to come from the range and not from the parsing.
        const std::string before = std::string(c.format) == "DF" ? "00:59:59;29" : "00:59:59:24";
        const KerfixTest::CommandResult early = KerfixTest::RunKerfix({"map", folder.File("out.json"), before});
        EXPECT_EQ(early.exitCode, 2);
        EXPECT_NE(early.err.find("'" + before + "' lies outside the input, which runs from " + c.timecode), std::string::npos)
            << early.err;
    }
}

// Any rate the formats can hold keeps its own fraction: the rendered file's rate is the
// input's, and melt renders the MLT to the frames the tool reports. A format that cannot hold
// it is refused before anything is written.
TEST(EditorOutputsFrameRates, KeepTheInputsFractionOrAreRefusedFirst)
{
    struct Case {
        const char* rate;
        bool xmeml; // Final Cut Pro 7 XML knows whole and NTSC rates only
    } cases[] = {{"26777/1000", false}, {"30000/1001", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        KerfixTest::TemporaryFolder folder;
        const std::string input = folder.File("in.mp4");
        KerfixTest::MakeTestClip(input, KerfixTest::TestClip{c.rate, 3.0, 160, 90});
        // Asks for an OTIO file along with the xmeml one, so that a refusal can be seen to stop
        // the output that would have been possible too.
        const KerfixTest::CommandResult refused = KerfixTest::RunKerfix(
            {"carve", input, "--to", "-10%", "--quiet", "-o", folder.File("x.mp4"), "--timeline",
             folder.File("x.otio"), "--timeline", folder.File("x.xml")});
        if (!c.xmeml) {
            EXPECT_EQ(refused.exitCode, 2) << refused.err;
            EXPECT_NE(refused.err.find("x.xml: the frame rate 26777/1000 cannot be written in Final Cut Pro 7 XML"),
                      std::string::npos)
                << refused.err;
            // Neither the media nor the OTIO file may appear, which shows that the formats are
            // checked before the first output is written.
            for (const char* name : {"x.mp4", "x.otio", "x.xml"}) EXPECT_FALSE(fs::exists(folder.File(name))) << name;
        } else {
            EXPECT_EQ(refused.exitCode, 0) << refused.err;
        }

        // Carves again without the xmeml file, so that both rates get a rendered file to examine.
        const KerfixTest::CommandResult carved =
            KerfixTest::RunKerfix({"carve", input, "--to", "-10%", "--quiet", "--json", "-o", folder.File("out.mp4"),
                                   "--timeline", folder.File("out.mlt")});
        ASSERT_EQ(carved.exitCode, 0) << carved.err;
        const std::int64_t frames = json::parse(carved.out)["frames"];
        const KerfixTest::CommandResult probed =
            KerfixTest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                    "stream=r_frame_rate", "-of", "csv=p=0", folder.File("out.mp4")});
        // ffprobe prints the rate as a fraction, so 26777/1000 must come back as it was and not as
        // a nearby rate.
        EXPECT_EQ(probed.out, std::string(c.rate) + "\n");
        EXPECT_EQ(KerfixTest::CountVideoFrames(folder.File("out.mp4")), frames);
        // Moves on to the next rate and does not skip the test, since what was checked so far
        // needs no melt.
        if (!KerfixTest::FindProgram("melt")) continue;
        const KerfixTest::CommandResult rendered =
            KerfixTest::RunCommand({"melt", "-silent", folder.File("out.mlt"), "-consumer",
                                    "avformat:" + folder.File("melt.mkv"), "vcodec=libx264", "preset=ultrafast", "an=1"});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        // Rounding the rate in the MLT file could add or lose frames over the length of the clip.
        EXPECT_EQ(KerfixTest::CountVideoFrames(folder.File("melt.mkv")), frames);
    }
}

// Where the second video track of an OTIO timeline ends, in its frames.
double SecondVideoTrackEnd(const json& otio)
{
    int videoTracks = 0;
    for (const json& track : otio["tracks"]["children"]) {
        // The kind is tested first, so other tracks do not raise the count, and the first video
        // track is passed over.
        if (track["kind"] != "Video" || ++videoTracks < 2) continue;
        double end = 0;
        // Items follow one another, so the end is the sum of clips and gaps; transitions overlap
        // them and are left out. For V2 in the test below that is 50 + 30 + 170 + 40 = 290 frames.
        for (const json& item : track["children"])
            if (item["OTIO_SCHEMA"] == "Clip.2" || item["OTIO_SCHEMA"] == "Gap.1")
                end += item["source_range"]["duration"]["value"].get<double>();
        return end;
    }
    // A timeline without a second video track gives -1, which no real end can be.
    return -1;
}

// An edited timeline with gaps on V1, a title on V2 and a music bed with gaps on A2, carved to
// exact targets both ways; then the timeline the tool wrote is carved again, both ways.
TEST(EditorOutputsRoundTrip, TimelinesWithGapsReachTheirTargetsAndTheToolsOwnOtioCarvesAgain)
{
    KerfixTest::TemporaryFolder folder;
    const std::string picture = folder.File("picture.mp4"), title = folder.File("title.mp4");
    KerfixTest::MakeTestClip(picture, KerfixTest::TestClip{"25", 16.0, 160, 90});
    KerfixTest::MakeTestClip(title, KerfixTest::TestClip{"25", 8.0, 160, 90});
    const FrameRate rate = FrameRate::FromFramesPerSecond(25);
    // start and end are frames in the timeline with end exclusive, and in is the first frame used
    // of the source. The clip from 110 to 300 at 150 shows the source's frames 150 to 339.
    const auto clip = [&](const std::string& path, std::int64_t start, std::int64_t end, std::int64_t in) {
        timeline::Timeline::Clip made;
        made.path = path;
        made.name = fs::path(path).filename().string();
        made.start = TickTime(start, rate);
        made.duration = TickTime(end - start, rate);
        made.sourceIn = TickTime(in, rate);
        return made;
    };
    timeline::Timeline edit;
    edit.name = "edit";
    edit.frameRate = rate;
    edit.width = 160;
    edit.height = 90;
    using timeline::TrackKind;
    // The edit is 300 frames long. V1 and A1 are empty from 100 to 110, V2 ends at 290 and A2 at
    // 280, so gaps fall inside tracks and the other tracks end before the picture does.
    edit.tracks = {
        {TrackKind::Video, "V1", 0, {clip(picture, 0, 100, 0), clip(picture, 110, 300, 150)}, {}},
        {TrackKind::Video, "V2", 1, {clip(title, 50, 80, 0), clip(title, 250, 290, 30)}, {}},
        {TrackKind::Audio, "A1", 0, {clip(picture, 0, 100, 0), clip(picture, 110, 300, 150)}, {}},
        {TrackKind::Audio, "A2", 1, {clip(title, 20, 120, 0), clip(title, 150, 280, 40)}, {}},
    };
    timeline::MediaCatalog::Complete(edit);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool opens it.
    std::ofstream(folder.File("edit.otio"))
        << timeline::TimelineFormat::Write(edit, timeline::TimelineFormat::Kind::Otio);

    // The order matters: the third and fourth cases read shorter.otio, which the first one writes.
    // They start from its 270 frames and go down to 250 and up to 290.
    struct Case {
        const char* input;
        std::int64_t targetFrames;
        const char* output;
    } cases[] = {{"edit.otio", 270, "shorter"}, {"edit.otio", 330, "longer"},
                 {"shorter.otio", 250, "again-shorter"}, {"shorter.otio", 290, "again-longer"}};
    for (const Case& c : cases) {
        const std::string media = folder.File(std::string(c.output) + ".mp4");
        const KerfixTest::CommandResult carved = KerfixTest::RunKerfix(
            {"carve", folder.File(c.input), "--to", std::to_string(c.targetFrames) + "f", "-o", media, "--timeline",
             folder.File(std::string(c.output) + ".otio"), "--map", folder.File(std::string(c.output) + ".json")});
        // Stops the whole test, since a later case may need the file that this one failed to
        // write.
        ASSERT_EQ(carved.exitCode, 0) << c.input << " to " << c.targetFrames << "f: " << carved.err;
        EXPECT_EQ(KerfixTest::CountVideoFrames(media), c.targetFrames) << c.output;
        // The title on V2 moved with the picture: it ends where the map takes its old end.
        const KerfixTool::CarveMap map = KerfixTool::TimeMapFile::Read(folder.File(std::string(c.output) + ".json"));
        // Both ends are in frames at 25 per second. The old one goes through the map, and the new
        // one may differ from that by one frame.
        const double oldEnd = SecondVideoTrackEnd(json::parse(Read(folder.File(c.input))));
        const double newEnd = SecondVideoTrackEnd(json::parse(Read(folder.File(std::string(c.output) + ".otio"))));
        EXPECT_NEAR(newEnd, map.Map(TickTime(std::llround(oldEnd), rate)).ToFrame64(rate), 1.0) << c.output;
    }
}

// A picture without sound: the cuts the module aligned with its silence edit nothing, and no
// output lists them.
TEST(EditorOutputsPictureOnly, ListNoSoundCuts)
{
    KerfixTest::TemporaryFolder folder;
    KerfixTest::MakeTestClip(folder.File("in.mp4"), KerfixTest::TestClip{"25", 3.0, 160, 90, false});
    // A dry run renders no media, so no -o is needed, yet the cut list and the map are still
    // written.
    const KerfixTest::CommandResult carved =
        KerfixTest::RunKerfix({"carve", folder.File("in.mp4"), "--to", "-10%", "--dry-run", "--json", "--cuts",
                               folder.File("cuts.csv"), "--map", folder.File("map.json")});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    const json result = json::parse(carved.out);
    // The picture must have been cut, or the empty sound lists below would prove nothing.
    EXPECT_FALSE(result["cuts"].empty());
    EXPECT_TRUE(result["audio_cuts"].empty());
    EXPECT_TRUE(json::parse(Read(folder.File("map.json")))["audio_cuts"].empty());
    const std::string csv = Read(folder.File("cuts.csv"));
    // The leading line break ties the word to the start of a row, so the header and the other
    // columns cannot match.
    EXPECT_NE(csv.find("\npicture,"), std::string::npos);
    EXPECT_EQ(csv.find("\nsound,"), std::string::npos);
}

// Cues past the input's end, in a caption file or a subtitle stream, end with the output: one
// that starts past it is left out, one that runs over is cut short, and a note says so.
TEST(EditorOutputsCaptions, CuesPastTheInputsEndEndWithTheOutputAndAreSaid)
{
    KerfixTest::TemporaryFolder folder;
    KerfixTest::MakeTestClip(folder.File("clip.mp4"), KerfixTest::TestClip{"25", 3.0, 160, 90});
    // The clip lasts 3 s. The first cue lies inside it, the second runs from 2.5 to 3.5 and is cut
    // short, and the third starts at 3.2 and is left out.
    std::ofstream(folder.File("late.srt")) << "1\n00:00:00,500 --> 00:00:01,000\nfirst\n\n"
                                           << "2\n00:00:02,500 --> 00:00:03,500\nover the end\n\n"
                                           << "3\n00:00:03,200 --> 00:00:03,800\nafter it\n";
    // Adds the same captions to the clip as a subtitle stream. It comes after picture and sound,
    // which makes it stream 2, the number the note gives.
    const KerfixTest::CommandResult made =
        KerfixTest::RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", folder.File("clip.mp4"), "-i",
                                folder.File("late.srt"), "-map", "0", "-map", "1", "-c", "copy", folder.File("in.mkv")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const KerfixTest::CommandResult carved =
        KerfixTest::RunKerfix({"carve", folder.File("in.mkv"), "--to", "-10%", "-o", folder.File("out.mkv"),
                               "--captions", folder.File("late.srt"), "--json", "--quiet"});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    const json result = json::parse(carved.out);
    const double end = result["duration"].get<double>();
    const std::string said = "1 cue past the input's end is left out, 1 is cut short at the output's end";
    // The same cues arrive by two ways, so the note is expected twice, each with its own prefix.
    // It goes to stderr even with --quiet and also into the JSON result.
    for (const std::string& note : {folder.File("out.srt") + ": " + said, "the input's subtitle stream #2: " + said}) {
        EXPECT_NE(carved.err.find(note), std::string::npos) << carved.err;
        EXPECT_NE(std::find(result["notes"].begin(), result["notes"].end(), note), result["notes"].end())
            << result["notes"].dump();
    }
    const KerfixTool::CaptionFile retimed = KerfixTool::CaptionFile::Read(folder.File("out.srt"));
    ASSERT_EQ(retimed.cues.size(), 2u);
    // SRT times are whole milliseconds, so the written end may be off by half of one.
    EXPECT_NEAR(retimed.cues.back().end.ToSeconds(), end, 0.0005);
    // In the file, where its picture ends on the container's clock (an MKV's first picture
    // may come a little after 0).
    const KerfixTest::CommandResult cues =
        KerfixTest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
                                "packet=pts_time,duration_time", "-of", "csv=p=0", folder.File("out.mkv")});
    // The picture's own start is needed, because the cues in the file are timed on the container's
    // clock while the duration in the result counts from the first picture.
    const KerfixTest::CommandResult picture =
        KerfixTest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                "stream=start_time", "-of", "csv=p=0", folder.File("out.mkv")});
    ASSERT_EQ(cues.exitCode, 0) << cues.err;
    ASSERT_EQ(picture.exitCode, 0) << picture.err;
    std::istringstream lines(cues.out);
    std::vector<double> ends;
    double start = 0, length = 0;
    // Takes the comma that separates the two numbers of a row, as in "0.5,0.4". Reading stops at
    // the first row that does not fit, and the count below would show it.
    char comma = 0;
    while (lines >> start >> comma >> length) ends.push_back(start + length);
    ASSERT_EQ(ends.size(), 2u) << cues.out;
    // The last cue ends where the picture does, within 2 ms for the rounding of the container's
    // times.
    EXPECT_NEAR(ends.back(), std::stod(picture.out) + end, 0.002);
}

// Sound that ends before its picture: every track of every timeline still ends with the
// picture, the sound's in a gap (xmeml places its clips by position and needs none).
TEST(EditorOutputsShortSound, EveryTrackEndsWithThePicture)
{
    KerfixTest::TemporaryFolder folder;
    KerfixTest::MakeTestClip(folder.File("clip.mp4"), KerfixTest::TestClip{"30000/1001", 4.0, 160, 90});
    // Trims the sound to 3 s and copies the 4 s picture as it is, which leaves the last second
    // silent.
    const KerfixTest::CommandResult made =
        KerfixTest::RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", folder.File("clip.mp4"), "-map", "0:v",
                                "-map", "0:a", "-c:v", "copy", "-af", "atrim=0:3", "-c:a", "aac", folder.File("in.mp4")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const KerfixTest::CommandResult carved = KerfixTest::RunKerfix(
        {"carve", folder.File("in.mp4"), "--to", "-10%", "--dry-run", "--quiet", "--timeline", folder.File("t.otio"),
         "--timeline", folder.File("t.mlt"), "--timeline", folder.File("t.fcpxml")});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;

    std::vector<double> otioEnds;
    const json otio = json::parse(Read(folder.File("t.otio")));
    // The sum is taken in seconds, with each duration divided by its own rate, so tracks that
    // count in different units can be compared. Gaps count along with clips, as they are what
    // fills the sound's track here.
    for (const json& track : otio["tracks"]["children"]) {
        double end = 0;
        for (const json& item : track["children"])
            if (item["OTIO_SCHEMA"] != "Transition.1")
                end += item["source_range"]["duration"]["value"].get<double>() /
                       item["source_range"]["duration"]["rate"].get<double>();
        otioEnds.push_back(end);
    }
    ASSERT_EQ(otioEnds.size(), 2u);
    // One sample at 48000 Hz is the most the two ends may differ.
    EXPECT_NEAR(otioEnds[1], otioEnds[0], 1.0 / 48000) << "OTIO: A1 ends with V1";

    pugi::xml_document mlt;
    ASSERT_TRUE(mlt.load_file(folder.File("t.mlt").c_str()));
    // In MLT "out" is the last frame shown and not the one after it, so a tractor from 0 to 89 is
    // 90 frames long.
    const long long frames = mlt.select_node("/mlt/tractor[last()]").node().attribute("out").as_llong() + 1;
    for (const char* kind : {"video", "audio"}) {
        const std::string path = std::string("/mlt/playlist[property[@name='shotcut:") + kind + "']]";
        long long length = 0;
        // A blank states its length, while an entry counts both its in and its out: 10 to 19 is 10
        // frames. Other children, such as properties, take no time.
        for (const pugi::xml_node item : mlt.select_node(path.c_str()).node().children())
            length += item.name() == std::string("blank") ? item.attribute("length").as_llong()
                      : item.name() == std::string("entry")
                          ? item.attribute("out").as_llong() - item.attribute("in").as_llong() + 1
                          : 0;
        EXPECT_EQ(length, frames) << "MLT: the " << kind << " playlist";
    }

    pugi::xml_document fcpxml;
    ASSERT_TRUE(fcpxml.load_file(folder.File("t.fcpxml").c_str()));
    const long long duration = FcpxmlFrames(fcpxml.select_node("//sequence").node().attribute("duration").value());
    // The sound is a storyline of its own, nested in the first element of the spine. The end of
    // its last item must be the end of the sequence, whether that item is a clip or a gap.
    const pugi::xml_node lane = fcpxml.select_node("//sequence/spine/*[1]/spine").node();
    ASSERT_TRUE(lane);
    const pugi::xml_node last = lane.last_child();
    EXPECT_EQ(FcpxmlFrames(last.attribute("offset").value()) + FcpxmlFrames(last.attribute("duration").value()), duration)
        << "FCPXML: the audio storyline ends with the sequence";
}

// Sound without a picture has nothing to be in step with: its report draws no sync.
TEST(EditorOutputsSoundOnly, TheReportDrawsNoSync)
{
    KerfixTest::TemporaryFolder folder;
    const std::string input = folder.File("in.mp4");
    // The last two values ask for sound and for no picture, and the size is zero to match.
    KerfixTest::MakeTestClip(input, KerfixTest::TestClip{"25", 2.0, 0, 0, true, false});
    const KerfixTest::CommandResult carved =
        KerfixTest::RunKerfix({"carve", input, "--to", "45f", "-o", folder.File("out.mp4"), "--report",
                               folder.File("report.html"), "--quiet"});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    const std::string page = Read(folder.File("report.html"));
    // Shows that the page was written and drew the sound's cuts. Without this check an empty page
    // would pass the two searches that follow.
    EXPECT_NE(page.find("id=\"audio-cuts\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"sync-offset\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"card-sync\""), std::string::npos);
}

// Each is refused before the carve starts, and leaves nothing behind.
TEST(EditorOutputsPaths, AreCheckedBeforeTheCarve)
{
    KerfixTest::TemporaryFolder folder;
    const std::string input = folder.File("in.mp4");
    KerfixTest::MakeTestClip(input, KerfixTest::TestClip{"25", 1.0, 64, 36});
    std::ofstream(folder.File("in.srt")) << "1\n00:00:00,000 --> 00:00:00,500\nhi\n";
    // Stands in the way of the case that names an output which exists already. With the clip and
    // the captions it makes the three files counted below.
    std::ofstream(folder.File("taken.otio")) << "{}";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    // Exit code 2 is for a request that is refused as it stands, 3 for a file or folder that
    // cannot be reached. In the captions case no -o is given, so the retimed file takes the
    // timeline's name: in.otio leads to in.srt, which is the file being read.
    const Case cases[] = {
        {"EDL", {"--timeline", folder.File("out.edl")}, 2, "999 events"},
        {"unknown type", {"--timeline", folder.File("out.aaf")}, 2, "use .otio, .mlt, .xml or .fcpxml"},
        {"exists", {"--timeline", folder.File("taken.otio")}, 2, "exists; use --force"},
        {"twice", {"--timeline", folder.File("a.otio"), "--map", folder.File("a.otio")}, 2, "named for two outputs"},
        {"no folder", {"--timeline", folder.File("none/a.otio")}, 3, "no such folder"},
        {"captions over themselves",
         {"--timeline", folder.File("in.otio"), "--captions", folder.File("in.srt")},
         2,
         "would replace the captions read"},
        {"captions unreadable",
         {"--timeline", folder.File("a.otio"), "--captions", folder.File("none.srt")},
         3,
         "cannot be opened"},
        {"neither output", {"--map", folder.File("m.json")}, 2, "--output or --timeline"},
    };
    for (const Case& c : cases) {
        // Has no -o, so a case gets just the outputs it names. The last one names only a map,
        // which is not enough to carve for.
        std::vector<std::string> arguments{"carve", input, "--to", "20f", "--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const KerfixTest::CommandResult result = KerfixTest::RunKerfix(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        // The folder is shared by the cases and must still hold the three files from the setup. A
        // file left by one case would also fail those after it.
        std::size_t files = 0;
        for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) ++files;
        EXPECT_EQ(files, 3u) << c.name;
    }
}

} // namespace
