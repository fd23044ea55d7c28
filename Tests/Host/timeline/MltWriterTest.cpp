#include <gtest/gtest.h>

#include <set>
#include <string>

#include <pugixml.hpp>

#include "TimelineSamples.h"
#include "timeline/MltWriter.h"
#include "timeline/TimelineError.h"

namespace {

// Frames a playlist plays: its entries (out - in + 1) and blanks.
long long PlaylistLength(const pugi::xml_node& playlist)
{
    long long length = 0;
    for (const pugi::xml_node item : playlist.children()) {
        if (std::string(item.name()) == "entry")
            length += item.attribute("out").as_llong() - item.attribute("in").as_llong() + 1;
        if (std::string(item.name()) == "blank") length += item.attribute("length").as_llong();
    }
    return length;
}

pugi::xml_node ById(const pugi::xml_node& root, const std::string& id)
{
    return root.find_child_by_attribute("id", id.c_str());
}

// The profile's two 32-bit numbers: the rate's own fraction, else the nearest one with a note
// when it drifts by less than a frame over the programme, else a refusal.
TEST(MltWriter, HoldsTheRateInThirtyTwoBitsOrRefuses)
{
    using tessera::FrameRate;
    using tessera::TickTime;
    const TickTime hundredSeconds = TickTime::FromSeconds(100.0);
    struct Case {
        FrameRate rate;
        std::int64_t numerator, denominator; // 0: refused
        bool note;
    } cases[] = {
        {FrameRate::FromFramesPerSecond(30000, 1001), 30000, 1001, false},
        {FrameRate::FromFramesPerSecond(26777, 1000), 26777, 1000, false},
        // 0.3 fps as 10584000002/35280000007; 3/10 lies within a frame over 100 s.
        {FrameRate(846720000007), 3, 10, true},
        {FrameRate(100), 0, 0, false}, // 2540160000 frames a second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate.GetTicksPerFrame());
        try {
            const timeline::MltWriter::ProfileRate chosen = timeline::MltWriter::RateFor(c.rate, hundredSeconds);
            EXPECT_NE(c.numerator, 0) << "accepted";
            EXPECT_EQ(chosen.numerator, c.numerator);
            EXPECT_EQ(chosen.denominator, c.denominator);
            EXPECT_EQ(chosen.note.empty(), !c.note) << chosen.note;
        } catch (const timeline::TimelineError& e) {
            EXPECT_EQ(c.numerator, 0) << e.what();
            EXPECT_NE(std::string(e.what()).find("cannot be written in MLT"), std::string::npos) << e.what();
        }
    }
}

TEST(MltWriter, WritesPlaylistsOfFramesWithProducersBeforeTheirUse)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(timeline::MltWriter::Write(TimelineTest::SampleTimeline()).c_str()));
    const pugi::xml_node root = document.child("mlt");
    const pugi::xml_node profile = root.child("profile");
    EXPECT_EQ(profile.attribute("frame_rate_num").as_int(), 30000);
    EXPECT_EQ(profile.attribute("frame_rate_den").as_int(), 1001);
    EXPECT_EQ(profile.attribute("width").as_int(), 320);

    // Every reference names something defined earlier in the file.
    std::set<std::string> defined;
    for (const pugi::xml_node node : root.children()) {
        for (const pugi::xpath_node use : node.select_nodes(".//*[@producer]"))
            EXPECT_TRUE(defined.count(use.node().attribute("producer").value()))
                << node.attribute("id").value() << " uses " << use.node().attribute("producer").value() << " before it";
        if (node.attribute("id")) defined.insert(node.attribute("id").value());
    }

    const pugi::xml_node tractor = root.find_child_by_attribute("tractor", "id", "tractor0");
    ASSERT_TRUE(tractor);
    std::vector<pugi::xml_node> tracks;
    for (const pugi::xml_node track : tractor.children("track")) tracks.push_back(track);
    ASSERT_EQ(tracks.size(), 4u); // background, V1, V2, A1
    EXPECT_STREQ(tracks[1].attribute("hide").value(), "audio");
    EXPECT_STREQ(tracks[3].attribute("hide").value(), "video");

    // V1: a clip, the dissolve's tractor, two clips; every track as long as the timeline.
    const pugi::xml_node v1 = ById(root, tracks[1].attribute("producer").value());
    EXPECT_EQ(PlaylistLength(v1), TimelineTest::kFramesV1);
    const pugi::xml_node dissolve = ById(root, v1.child("entry").next_sibling("entry").attribute("producer").value());
    ASSERT_STREQ(dissolve.name(), "tractor");
    std::set<std::string> services;
    for (const pugi::xml_node transition : dissolve.children("transition"))
        services.insert(transition.find_child_by_attribute("property", "name", "mlt_service").child_value());
    EXPECT_EQ(services, (std::set<std::string>{"luma"}));
    // The dissolve reads the outgoing clip from 2 frames before its end, the incoming one from
    // 2 frames before its start (31f).
    const pugi::xml_node tails = dissolve.child("track");
    EXPECT_EQ(tails.attribute("in").as_llong(), 28);
    EXPECT_EQ(tails.next_sibling("track").attribute("in").as_llong(), 29);
    EXPECT_EQ(tails.attribute("out").as_llong() - tails.attribute("in").as_llong() + 1, 4);

    // V2 starts with a blank until its clip.
    const pugi::xml_node v2 = ById(root, tracks[2].attribute("producer").value());
    EXPECT_EQ(v2.child("blank").attribute("length").as_llong(), 15);
    // And ends with the others, in a blank after it.
    EXPECT_EQ(PlaylistLength(v2), TimelineTest::kFramesV1);
    // A1 on the frame grid, read from its own producer that plays no picture.
    const pugi::xml_node a1 = ById(root, tracks[3].attribute("producer").value());
    EXPECT_EQ(PlaylistLength(a1), TimelineTest::kFramesV1);
    const pugi::xml_node audioProducer = ById(root, a1.child("entry").attribute("producer").value());
    EXPECT_STREQ(audioProducer.find_child_by_attribute("property", "name", "video_index").child_value(), "-1");
}

} // namespace
