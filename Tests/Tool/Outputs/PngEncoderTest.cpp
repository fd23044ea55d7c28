#include <gtest/gtest.h>

#include <fstream>

#include "PngEncoder.h"
#include "Support/CommandRunner.h"

namespace {

using KerfixTest::RunCommand;

// Decoded by FFmpeg's own PNG decoder, the pixels come back as they went in: also for an odd
// size and one larger than a stored deflate block (65535 bytes).
TEST(PngEncoder, WritesPicturesThatADecoderReadsBackExactly)
{
    KerfixTest::TemporaryFolder folder;
    for (const auto& [width, height] : {std::pair{3, 2}, std::pair{7, 5}, std::pair{200, 120}}) {
        std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37 + i / 3);
        const std::string png = KerfixTool::PngEncoder::Encode(rgb, width, height);
        const std::string path = folder.File("picture.png");
        std::ofstream(path, std::ios::binary) << png;
        const auto decoded =
            RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        ASSERT_EQ(decoded.out.size(), rgb.size()) << width << "x" << height;
        EXPECT_EQ(decoded.out, std::string(rgb.begin(), rgb.end())) << width << "x" << height;
    }
    EXPECT_THROW(KerfixTool::PngEncoder::Encode({1, 2, 3}, 2, 1), std::invalid_argument);
}

} // namespace
