// `kerfix carve timeline.otio`: a timeline of several tracks carved as one sequence and
// written back as a timeline.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "TestClips.h"
#include "timeline/OtioReader.h"

namespace {

using nlohmann::json;
using timeline::Timeline;

// Times are counted in frames at 25 a second, so Time(30) is 1.2 s.
json Time(double value)
{
    return {{"OTIO_SCHEMA", "RationalTime.1"}, {"value", value}, {"rate", 25.0}};
}

json Range(double start, double duration)
{
    return {{"OTIO_SCHEMA", "TimeRange.1"}, {"start_time", Time(start)}, {"duration", Time(duration)}};
}

// Plays the given number of frames of the file from frame `in` on. The file name doubles as the
// clip's name and as a URL relative to the timeline's folder.
json Clip(const std::string& file, double in, double frames)
{
    return {{"OTIO_SCHEMA", "Clip.2"},
            {"name", file},
            {"source_range", Range(in, frames)},
            {"media_references", {{"DEFAULT_MEDIA", {{"OTIO_SCHEMA", "ExternalReference.1"}, {"target_url", file}}}}},
            {"active_media_reference_key", "DEFAULT_MEDIA"}};
}

// The children must arrive as a JSON array. A braced list of clips becomes one, whereas a braced
// list of pairs that each start with a string, such as the gap in SetUp, becomes an object.
json Track(const std::string& name, const std::string& kind, json children)
{
    return {{"OTIO_SCHEMA", "Track.1"}, {"name", name}, {"kind", kind}, {"children", std::move(children)}};
}

// Two 3 s clips at 25 fps, relative to the timeline's folder:
//   Picture  a.mp4 [0, 60f) | b.mp4 from 10f for 50f         (110f)
//   Overlay  gap 30f | a.mp4 from 0 for 40f                   (70f)
//   Sound    a.mp4 [0, 60f) | b.mp4 from 10f for 50f          (110f)
class CarveInput : public ::testing::Test {
protected:
    // Runs before each test on a folder of its own, so tests may overwrite edit.otio without
    // affecting one another.
    void SetUp() override
    {
        KerfixTest::MakeTestClip(folder.File("a.mp4"), KerfixTest::TestClip{"25", 3.0});
        KerfixTest::MakeTestClip(folder.File("b.mp4"), KerfixTest::TestClip{"25", 3.0});
        const json timeline = {
            {"OTIO_SCHEMA", "Timeline.1"},
            {"name", "three tracks"},
            {"tracks",
             {{"OTIO_SCHEMA", "Stack.1"},
              {"children",
               {Track("Picture", "Video", {Clip("a.mp4", 0, 60), Clip("b.mp4", 10, 50)}),
                Track("Overlay", "Video",
                      {{{"OTIO_SCHEMA", "Gap.1"}, {"source_range", Range(0, 30)}}, Clip("a.mp4", 0, 40)}),
                Track("Sound", "Audio", {Clip("a.mp4", 0, 60), Clip("b.mp4", 10, 50)})}}}}};
        std::ofstream(folder.File("edit.otio")) << timeline.dump(2);
    }

    KerfixTest::TemporaryFolder folder;
};

// A set, because a carve cuts one clip into many pieces of the same file; comparing sets shows
// that no source was lost or added, whatever the number of pieces.
std::set<std::string> Files(const Timeline::Track& track)
{
    std::set<std::string> files;
    for (const Timeline::Clip& clip : track.clips) files.insert(clip.path);
    return files;
}

TEST_F(CarveInput, CarvesAMultiTrackTimelineToItsTargetAndWritesItBack)
{
    // The timeline lasts 110 frames, or 4.4 s. Four seconds are 100 frames, so the carve must take
    // out ten.
    const KerfixTest::CommandResult carved =
        KerfixTest::RunKerfix({"carve", folder.File("edit.otio"), "--to", "4s", "--timeline",
                               folder.File("carved.otio"), "-o", folder.File("carved.mp4"), "--quiet"});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    EXPECT_EQ(KerfixTest::CountVideoFrames(folder.File("carved.mp4")), 100);

    const Timeline original = timeline::OtioReader::Read(folder.File("edit.otio"));
    const Timeline back = timeline::OtioReader::Read(folder.File("carved.otio"));
    EXPECT_EQ(back.name, "three tracks");
    ASSERT_EQ(back.tracks.size(), 3u);
    for (std::size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(back.tracks[t].name, original.tracks[t].name);
        EXPECT_EQ(back.tracks[t].kind, original.tracks[t].kind);
        EXPECT_EQ(Files(back.tracks[t]), Files(original.tracks[t])) << back.tracks[t].name;
        // More clips than before proves that each track was cut, rather than just trimmed at an
        // end or copied.
        EXPECT_GT(back.tracks[t].clips.size(), original.tracks[t].clips.size())
            << back.tracks[t].name << " was not cut";
    }
    // The picture has to end exactly on frame 100. Sound may be cut off the frame grid, so its end
    // is rounded to the nearest frame before it is compared.
    EXPECT_EQ(back.tracks[0].End(), tessera::TickTime(100, back.frameRate));
    EXPECT_EQ(back.tracks[2].End().AlignToNearestFrame(back.frameRate), tessera::TickTime(100, back.frameRate));
    // The overlay still begins after its gap.
    EXPECT_GE(back.tracks[1].clips.front().start, tessera::TickTime(25, back.frameRate));
    // The gap was 30 frames long and may lose at most five of them, and the clip after it must
    // still open on its file's first frame.
    EXPECT_EQ(back.tracks[1].clips.front().sourceIn, tessera::TickTime());
}

// What a track plays at `time`: the file and the time in it; none in a gap.
std::optional<std::pair<std::string, tessera::TickTime>> PlayedAt(const Timeline::Track& track,
                                                                  const tessera::TickTime& time)
{
    // A clip holds its start but not its end, so at a cut the later clip answers. On the Picture
    // track, frame 59 is a.mp4 at 59f, and frame 60 is b.mp4 at 10f.
    for (const Timeline::Clip& clip : track.clips)
        if (!(time < clip.start) && time < clip.End()) return std::make_pair(clip.path, clip.sourceIn + (time - clip.start));
    return std::nullopt;
}

TEST_F(CarveInput, EveryTrackOfTheWrittenTimelinePlaysWhatTheTimeMapSays)
{
    // Every frame of the input, on every track, is played after the carve where the map sends
    // it: exactly for pictures, within the sync bound and a chunk for sound, whose edits lie
    // near the picture's.
    for (const char* target : {"4s", "5s"}) {
        SCOPED_TRACE(std::string("to ") + target);
        // The second round writes to the same file names as the first, hence --force.
        const KerfixTest::CommandResult carved =
            KerfixTest::RunKerfix({"carve", folder.File("edit.otio"), "--to", target, "--timeline",
                                   folder.File("carved.otio"), "--map", folder.File("map.json"), "--quiet", "--force"});
        ASSERT_EQ(carved.exitCode, 0) << carved.err;
        const Timeline original = timeline::OtioReader::Read(folder.File("edit.otio"));
        const Timeline back = timeline::OtioReader::Read(folder.File("carved.otio"));
        ASSERT_EQ(back.tracks.size(), original.tracks.size());

        const tessera::FrameRate rate = original.frameRate;
        // The length of the longest tracks, 60 + 50 frames.
        const std::int64_t frames = 110;
        std::vector<std::string> asked{"map", folder.File("map.json")};
        // All frames are asked for in a single run, as 0f to 109f; the answers are read back in
        // that order, so the index in newTimes is the input frame.
        for (std::int64_t f = 0; f < frames; ++f) asked.push_back(std::to_string(f) + "f");
        const KerfixTest::CommandResult mapped = KerfixTest::RunKerfix(asked);
        ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
        std::vector<tessera::TickTime> newTimes;
        std::istringstream lines(mapped.out);
        for (std::string line; std::getline(lines, line);)
            newTimes.push_back(tessera::TickTime::FromSeconds(std::stod(line.substr(line.find("→ ") + 4))));
        ASSERT_EQ(newTimes.size(), std::size_t(frames));
        // The input frames the carve took out: no track plays them.
        std::set<std::int64_t> removed;
        // The map gives removed stretches as ticks of the input. One that starts at frame 20 and
        // lasts three frames adds 20, 21 and 22, its end being left out.
        const json map = json::parse(std::ifstream(folder.File("map.json")));
        for (const json& range : map["removed"]) {
            const tessera::TickTime start = tessera::TickTime::FromTicks(range["start_ticks"].get<std::int64_t>());
            const tessera::TickTime end = start + tessera::TickTime::FromTicks(range["duration_ticks"].get<std::int64_t>());
            for (std::int64_t f = start.ToFrame64(rate); tessera::TickTime(f, rate) < end; ++f) removed.insert(f);
        }
        // A check on the test itself: the shorter target must remove frames and the longer one
        // none, or the branch for removed frames would go untried.
        ASSERT_EQ(removed.empty(), std::string(target) == "5s");

        for (std::size_t t = 0; t < original.tracks.size(); ++t) {
            const Timeline::Track& before = original.tracks[t];
            const Timeline::Track& after = back.tracks[t];
            // Pictures must match exactly; sound may be off by 56 ms, a little more than one 40 ms
            // frame.
            const tessera::TickTime tolerance = before.kind == timeline::TrackKind::Video
                                                    ? tessera::TickTime()
                                                    : tessera::TickTime::FromSeconds(0.040 + 0.016);
            // Limits the report to three failures a track, as one misplaced cut can shift many
            // frames.
            int mismatches = 0;
            for (std::int64_t f = 0; f < frames; ++f) {
                const tessera::TickTime at = newTimes[std::size_t(f)];
                const auto was = PlayedAt(before, tessera::TickTime(f, rate));
                // A removed picture frame has no place in the result, so the whole new track is
                // searched for it. Each file frame occurs once in a track of this timeline, so a
                // hit can only be the removed frame. Frames that fell in a gap have nothing to
                // search for.
                if (before.kind == timeline::TrackKind::Video && removed.count(f)) {
                    for (std::int64_t n = 0; was && tessera::TickTime(n, rate) < after.End(); ++n) {
                        const auto is = PlayedAt(after, tessera::TickTime(n, rate));
                        if (is && *is == *was && ++mismatches <= 3)
                            ADD_FAILURE() << before.name << ": input frame " << f << ", which the map removed, plays at "
                                          << n << "f";
                    }
                    continue;
                }
                // Within the tolerance of where the map sends the frame, also across an edge
                // (of a clip or a gap) that moved by up to the tolerance.
                bool matched = false;
                // Looks at the mapped time and one tolerance to either side; any of the three may
                // match. For pictures the tolerance is zero and the three are the same point.
                for (const tessera::TickTime& shift : {tessera::TickTime(), tolerance, tessera::TickTime() - tolerance}) {
                    const auto is = PlayedAt(after, at + shift);
                    // A gap matches only a gap. If just one side is a gap, this shift fails but
                    // another may still succeed.
                    if (!was || !is) {
                        matched = matched || (!was && !is);
                        continue;
                    }
                    // Moving the probe moves the expected file time along with it: a sample from
                    // 0.200 s probed 0.056 s later should be near 0.256 s. The difference is taken
                    // larger minus smaller, and one equal to the tolerance still passes.
                    const tessera::TickTime expected = was->second + shift;
                    const tessera::TickTime off = expected < is->second ? is->second - expected : expected - is->second;
                    matched = matched || (was->first == is->first && !(tolerance < off));
                }
                // The unshifted lookup, made for the failure message.
                const auto is = PlayedAt(after, at);
                if (!matched && ++mismatches <= 3)
                    ADD_FAILURE() << before.name << ": input frame " << f << " (" << (was ? was->first : "a gap") << " at "
                                  << (was ? was->second.ToSeconds() : 0.0) << " s) does not play at " << at.ToSeconds()
                                  << " s, which plays " << (is ? is->first : "a gap") << " at "
                                  << (is ? is->second.ToSeconds() : 0.0) << " s";
            }
        }
    }
}

TEST_F(CarveInput, EachPieceKeepsTheNameOfTheClipItComesFrom)
{
    json timeline = json::parse(std::ifstream(folder.File("edit.otio")));
    // The names now differ from the file names, so a piece can have got its name only from the
    // clip it was cut from.
    timeline["tracks"]["children"][0]["children"][0]["name"] = "first take";
    timeline["tracks"]["children"][0]["children"][1]["name"] = "second take";
    std::ofstream(folder.File("edit.otio")) << timeline.dump();
    const KerfixTest::CommandResult carved = KerfixTest::RunKerfix(
        {"carve", folder.File("edit.otio"), "--to", "4s", "--dry-run", "--quiet", "--timeline", folder.File("carved.otio")});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    const Timeline back = timeline::OtioReader::Read(folder.File("carved.otio"));
    // More than the two original clips, so at least one name had to be passed on to several
    // pieces.
    ASSERT_GT(back.tracks[0].clips.size(), 2u);
    for (const Timeline::Clip& clip : back.tracks[0].clips)
        EXPECT_EQ(clip.name, clip.path == folder.File("a.mp4") ? "first take" : "second take") << clip.path;
}

TEST_F(CarveInput, RefusesATimelineItCannotCarveAndWritesNothing)
{
    json timeline = json::parse(std::ifstream(folder.File("edit.otio")));
    // Puts an effect on the clip after the gap in the second track. The expected message counts
    // tracks and items from one and counts the gap as an item, which makes this track 2, item 2.
    timeline["tracks"]["children"][1]["children"][1]["effects"] =
        json::array({{{"OTIO_SCHEMA", "FreezeFrame.1"}, {"name", "hold"}}});
    std::ofstream(folder.File("edit.otio")) << timeline.dump();
    const KerfixTest::CommandResult carved = KerfixTest::RunKerfix(
        {"carve", folder.File("edit.otio"), "--to", "4s", "--timeline", folder.File("carved.otio"), "--quiet"});
    EXPECT_EQ(carved.exitCode, 3);
    EXPECT_NE(carved.err.find("track 2 'Overlay', item 2 (Clip 'a.mp4'): has the effect FreezeFrame.1 'hold'"),
              std::string::npos)
        << carved.err;
    // The refusal must come before the requested timeline is written.
    EXPECT_FALSE(std::filesystem::exists(folder.File("carved.otio")));
}

} // namespace
