/*
 * Holds a picture of packed pixels in one buffer that the frame owns. Create makes the object, the
 * constructor settles its size and stride for good, and QueryInterface hands out the views through
 * which others read it. Fill writes the pixels and relies on the same geometry as the getters
 * report.
 */
#include "VideoFrame.h"

#include <algorithm>

namespace plinth {

namespace {

constexpr std::int32_t kRowAlignment = 64;

// Rounds a row up to a multiple of 64 bytes: with four-byte pixels, a width of 100 takes 400 bytes
// and gets a stride of 448.
std::int32_t PaddedRowStride(std::int32_t width)
{
    const std::int32_t bytes = width * VideoFrame::kPixelStride;
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

} // namespace

hubkit::classref::InterfaceRef<VideoFrame> VideoFrame::Create(const FrameRect& bounds, std::uint64_t pixelFormat,
                                                              std::int32_t rowStride)
{
    return hubkit::classref::CreateObjectRef<VideoFrame, VideoFrame>(bounds, pixelFormat, rowStride);
}

// A stride of 0 asks for the padded one, and a stride too short for a row is raised to the row's
// length. The buffer starts zeroed. `this->rowStride` is needed because the plain name means the
// argument, which may still be 0. Each initializer uses earlier members, so they must be declared
// in this order.
VideoFrame::VideoFrame(const FrameRect& bounds, std::uint64_t pixelFormat, std::int32_t rowStride)
    : bounds(bounds),
      pixelFormat(pixelFormat),
      pixelWidth(PixelWidthOf(bounds)),
      pixelHeight(PixelHeightOf(bounds)),
      rowStride(std::max(rowStride == 0 ? PaddedRowStride(pixelWidth) : rowStride, pixelWidth * kPixelStride)),
      pixels(static_cast<std::size_t>(this->rowStride) * static_cast<std::size_t>(pixelHeight), 0)
{
}

// The width runs from column 0 to the right edge of the bounds, not from their left: left 10 and
// width 100 give 110, left -20 gives 80. Bounds that end before column 0 give 0.
std::int32_t VideoFrame::PixelWidthOf(const FrameRect& bounds) noexcept
{
    return std::max(0, bounds.left + bounds.width);
}

// The same rule downwards, from row 0 to the bottom edge.
std::int32_t VideoFrame::PixelHeightOf(const FrameRect& bounds) noexcept
{
    return std::max(0, bounds.top + bounds.height);
}

hubkit::utility::ImmutableString VideoFrame::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<VideoFrame>();
}

// Each interface can lie at its own address within the object, so the pointer is cast to it before
// it becomes a void*; without the cast a caller would use the wrong part of the object.
void* VideoFrame::QueryInterface(std::string_view qualifiedName)
{
    return hubkit::classref::QueryAmong(
        qualifiedName,
        {{"plinth::VideoFrame", this},
         {"plinth::IVideoFrame", static_cast<IVideoFrame*>(this)},
         {"rasterix::IVideoFrameMemoryAccess", static_cast<rasterix::IVideoFrameMemoryAccess*>(this)},
         {"rasterix::IVideoFrame2DPixelMemoryAccess", static_cast<rasterix::IVideoFrame2DPixelMemoryAccess*>(this)}});
}

FrameRect VideoFrame::GetBounds() const
{
    return bounds;
}

std::uint64_t VideoFrame::GetPixelFormat() const
{
    return pixelFormat;
}

// Points into the frame's own buffer, so it holds only as long as the frame does.
const std::uint8_t* VideoFrame::GetBaseAddress() const
{
    return pixels.data();
}

std::int32_t VideoFrame::GetPixelStride() const
{
    return kPixelStride;
}

std::int32_t VideoFrame::GetRowStride() const
{
    return rowStride;
}

void VideoFrame::Fill(std::uint8_t v, std::uint8_t u, std::uint8_t y, std::uint8_t a)
{
    for (std::int32_t row = 0; row < pixelHeight; ++row) {
        // Each row starts from its stride, since padding may follow the last pixel; Fill leaves
        // that padding as it is.
        std::uint8_t* pixel = pixels.data() + static_cast<std::size_t>(row) * rowStride;
        for (std::int32_t column = 0; column < pixelWidth; ++column, pixel += kPixelStride) {
            pixel[0] = v;
            pixel[1] = u;
            pixel[2] = y;
            pixel[3] = a;
        }
    }
}

} // namespace plinth
