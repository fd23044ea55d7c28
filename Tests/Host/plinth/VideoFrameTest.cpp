/*
 * Checks how a video frame lays out, exposes, fills and releases its pixel memory. The frames are
 * held by reference-counting handles, so leaving a scope is what frees them, and the allocator
 * test depends on that.
 */
#include <gtest/gtest.h>

#include "plinth/VideoFrame.h"

namespace {

using hubkit::classref::InterfaceRef;
using plinth::VideoFrame;

TEST(VideoFrame, PadsRowsToWholeCacheLinesUnlessGivenAStride)
{
    struct Case {
        plinth::FrameRect bounds;
        std::int32_t rowStride;
        std::int32_t expectedStride;
    };
    // At 4 bytes a pixel, 16 pixels fill 64 bytes exactly, while 17 need 68 and are padded to 128.
    // A given stride of 100 is kept unrounded, but 8 is too short for 10 pixels and becomes 40.
    const Case cases[] = {{{0, 0, 16, 4}, 0, 64},    {{0, 0, 17, 4}, 0, 128},   {{0, 0, 512, 288}, 0, 2048},
                          {{0, 0, 10, 3}, 100, 100}, {{0, 0, 10, 3}, 8, 40},    {{2, 1, 14, 3}, 0, 64}};
    for (const Case& c : cases) {
        const InterfaceRef<VideoFrame> frame = VideoFrame::Create(c.bounds, plinth::kPixelFormat_VUYA8, c.rowStride);
        EXPECT_EQ(c.bounds, frame->GetBounds());
        EXPECT_EQ(4, frame->GetPixelStride());
        EXPECT_EQ(c.expectedStride, frame->GetRowStride()) << c.bounds.width << " wide, stride " << c.rowStride;
        // The pixel size is counted from the origin and not from the bounds' corner: left 2 and
        // width 14 give 16.
        EXPECT_EQ(c.bounds.left + c.bounds.width, frame->GetPixelWidth());
        EXPECT_EQ(c.bounds.top + c.bounds.height, frame->GetPixelHeight());
    }
}

TEST(VideoFrame, OffersThePictureAndItsMemoryByQuery)
{
    const InterfaceRef<VideoFrame> frame = VideoFrame::Create({0, 0, 8, 2}, plinth::kPixelFormat_VUYA8);
    const InterfaceRef<plinth::IVideoFrame> picture(frame);
    const auto memory = hubkit::classref::QueryInterfaceRef<rasterix::IVideoFrameMemoryAccess>(picture);
    const auto layout = hubkit::classref::QueryInterfaceRef<rasterix::IVideoFrame2DPixelMemoryAccess>(picture);
    // Asserted because the pointers are used just below.
    ASSERT_TRUE(memory);
    ASSERT_TRUE(layout);
    EXPECT_EQ(frame->GetPixels(), memory->GetBaseAddress());
    EXPECT_EQ(plinth::kPixelFormat_VUYA8, picture->GetPixelFormat());
}

TEST(VideoFrame, KeepsItsPixelsOnTheHostAllocator)
{
    const std::size_t before = hubkit::allocator::MemoryRecycler::BytesInUse();
    {
        const InterfaceRef<VideoFrame> frame = VideoFrame::Create({0, 0, 100, 50}, plinth::kPixelFormat_VUYA8);
        // At least the rows themselves must be counted: 100 pixels take 400 bytes, padded to 448,
        // and 50 rows make 22400.
        EXPECT_GE(hubkit::allocator::MemoryRecycler::BytesInUse() - before, std::size_t(frame->GetRowStride()) * 50);
    }
    EXPECT_EQ(before, hubkit::allocator::MemoryRecycler::BytesInUse());
}

TEST(VideoFrame, FillSetsEveryPixelAndNoPadding)
{
    const InterfaceRef<VideoFrame> frame = VideoFrame::Create({0, 0, 3, 2}, plinth::kPixelFormat_VUYA8, 20);
    frame->Fill(1, 2, 3, 4);
    for (std::int32_t y = 0; y < 2; ++y) {
        const std::uint8_t* row = frame->GetBaseAddress() + y * 20;
        for (std::int32_t x = 0; x < 3; ++x)
            EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4}), std::vector<std::uint8_t>(row + 4 * x, row + 4 * x + 4));
        // Three pixels use 12 of the 20 bytes, and the other 8 must still be zero after the fill.
        EXPECT_EQ((std::vector<std::uint8_t>(8, 0)), std::vector<std::uint8_t>(row + 12, row + 20));
    }
}

} // namespace
