#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "TimelineSamples.h"
#include "timeline/OtioWriter.h"

namespace {

using nlohmann::json;

struct Counts {
    int clips = 0;
    int gaps = 0;
    int transitions = 0;
};

Counts Count(const json& track)
{
    Counts counts;
    for (const json& item : track["children"]) {
        const std::string schema = item["OTIO_SCHEMA"];
        counts.clips += schema == "Clip.2";
        counts.gaps += schema == "Gap.1";
        counts.transitions += schema == "Transition.1";
    }
    return counts;
}

bool Whole(const json& time)
{
    const double value = time["value"];
    return value == std::floor(value);
}

TEST(OtioWriter, WritesTracksOfClipsGapsAndDissolvesAtExactRates)
{
    const json document = json::parse(timeline::OtioWriter::Write(TimelineTest::SampleTimeline()));
    EXPECT_EQ(document["OTIO_SCHEMA"], "Timeline.1");
    const json& stack = document["tracks"];
    EXPECT_EQ(stack["OTIO_SCHEMA"], "Stack.1");
    ASSERT_EQ(stack["children"].size(), 3u);

    struct Expected {
        const char* name;
        const char* kind;
        double rate;
        Counts counts;
    };
    const Expected expected[] = {
        {"V1", "Video", 30000.0 / 1001.0, {3, 0, 1}},
        // A gap up to its clip, and one after it to the timeline's end.
        {"V2", "Video", 30000.0 / 1001.0, {1, 2, 0}},
        {"A1", "Audio", 48000.0, {3, 0, 1}},
    };
    for (std::size_t t = 0; t < 3; ++t) {
        const json& track = stack["children"][t];
        const Expected& e = expected[t];
        EXPECT_EQ(track["OTIO_SCHEMA"], "Track.1");
        EXPECT_EQ(track["name"], e.name);
        EXPECT_EQ(track["kind"], e.kind);
        const Counts counts = Count(track);
        EXPECT_EQ(counts.clips, e.counts.clips) << e.name;
        EXPECT_EQ(counts.gaps, e.counts.gaps) << e.name;
        EXPECT_EQ(counts.transitions, e.counts.transitions) << e.name;
        for (const json& item : track["children"]) {
            const json& range = item.contains("source_range") ? item["source_range"] : json();
            for (const json& time : {range.is_null() ? item["in_offset"] : range["start_time"],
                                     range.is_null() ? item["out_offset"] : range["duration"]}) {
                EXPECT_DOUBLE_EQ(time["rate"].get<double>(), e.rate) << e.name;
                // Video on whole frames; audio on whole samples.
                EXPECT_TRUE(Whole(time)) << e.name << " " << time.dump();
            }
        }
    }
    // The second clip of V1 plays from frame 31; the clips reference their files by URL.
    const json& second = stack["children"][0]["children"][2];
    EXPECT_EQ(second["source_range"]["start_time"]["value"], 31.0);
    EXPECT_EQ(second["source_range"]["duration"]["value"], 29.0);
    const json& reference = second["media_references"][second["active_media_reference_key"].get<std::string>()];
    EXPECT_EQ(reference["OTIO_SCHEMA"], "ExternalReference.1");
    EXPECT_EQ(reference["target_url"], "file:///media/a.mov");
    // The dissolve sits between the clips, two frames on each side of the cut.
    const json& dissolve = stack["children"][0]["children"][1];
    EXPECT_EQ(dissolve["transition_type"], "SMPTE_Dissolve");
    EXPECT_EQ(dissolve["in_offset"]["value"], 2.0);
    EXPECT_EQ(dissolve["out_offset"]["value"], 2.0);
    // Audio cuts keep their samples.
    const json& audioSecond = stack["children"][2]["children"][2];
    EXPECT_EQ(audioSecond["source_range"]["start_time"]["value"], 19990.0);
    // The gap of V2 lasts until its clip.
    EXPECT_EQ(stack["children"][1]["children"][0]["source_range"]["duration"]["value"], 15.0);
}

} // namespace
