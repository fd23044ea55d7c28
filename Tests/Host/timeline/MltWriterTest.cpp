#include <gtest/gtest.h>

#include <set>
#include <string>

#include <pugixml.hpp>

#include "TimelineSamples.h"
#include "timeline/MltWriter.h"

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
    // A1 on the frame grid, read from its own producer that plays no picture.
    const pugi::xml_node a1 = ById(root, tracks[3].attribute("producer").value());
    EXPECT_EQ(PlaylistLength(a1), TimelineTest::kFramesV1);
    const pugi::xml_node audioProducer = ById(root, a1.child("entry").attribute("producer").value());
    EXPECT_STREQ(audioProducer.find_child_by_attribute("property", "name", "video_index").child_value(), "-1");
}

} // namespace
