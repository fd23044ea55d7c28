/*
 * Checks the conversion between file paths and file URLs in both directions, and which URLs count
 * as local media.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "timeline/MediaUrl.h"

namespace {

using timeline::MediaUrl;

TEST(MediaUrl, EncodesWhatUrlsReserveAndDecodesItBack)
{
    struct Case {
        const char* path;
        const char* host;
        const char* url;
    };
    const Case cases[] = {
        {"/media/clip.mov", "", "file:///media/clip.mov"},
        {"/media/my clip #2.mov", "", "file:///media/my%20clip%20%232.mov"},
        {"/media/caf\xC3\xA9.mov", "localhost", "file://localhost/media/caf%C3%A9.mov"},
        {"/media/a/../b.mov", "", "file:///media/b.mov"},
    };
    for (const Case& c : cases) {
        // Bytes outside ASCII are escaped one by one, and ".." is resolved before encoding, so the
        // way back yields the normalised path. The folder passed to ToPath has no effect on a full
        // URL.
        EXPECT_EQ(MediaUrl::FromPath(c.path, c.host), c.url);
        EXPECT_EQ(MediaUrl::ToPath(c.url, "/elsewhere"), std::filesystem::path(c.path).lexically_normal().string());
    }
}

TEST(MediaUrl, ReadsPlainPathsFromTheTimelinesFolderAndRefusesRemoteMedia)
{
    struct Case {
        const char* url;
        const char* path;
    };
    const Case cases[] = {
        {"clip.mov", "/project/clip.mov"},  {"media/../clip.mov", "/project/clip.mov"},
        {"/abs/clip.mov", "/abs/clip.mov"}, {"file://localhost/abs/clip.mov", "/abs/clip.mov"},
        {"file://server/abs/clip.mov", ""}, {"http://example.com/clip.mov", ""},
        {"s3://bucket/clip.mov", ""},
    };
    // An empty result means refused: another host or scheme. Relative paths are joined to the
    // folder and then normalised.
    for (const Case& c : cases) EXPECT_EQ(MediaUrl::ToPath(c.url, "/project"), c.path) << c.url;
}

} // namespace
