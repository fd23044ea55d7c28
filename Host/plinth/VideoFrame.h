// The reference host's video frame: pixels of 4 bytes on the host allocator, rows padded to a
// multiple of 64 bytes unless a row stride is given.
#pragma once

#include <plinth.h>
#include <rasterix.h>

namespace plinth {

// 8-bit V, U, Y, A pixels; the bytes in memory spell "vuya".
inline constexpr std::uint64_t kPixelFormat_VUYA8 = 0x0008018161797576;

class VideoFrame final : public IVideoFrame,
                         public rasterix::IVideoFrameMemoryAccess,
                         public rasterix::IVideoFrame2DPixelMemoryAccess {
public:
    static constexpr std::string_view kInterfaceName = "plinth::VideoFrame";
    static constexpr std::int32_t kPixelStride = 4;

    // A frame of `bounds.left + bounds.width` × `bounds.top + bounds.height` pixels, zero-filled.
    // `rowStride` 0 pads each row to a multiple of 64 bytes; a stride given must hold a row.
    static hubkit::classref::InterfaceRef<VideoFrame> Create(const FrameRect& bounds, std::uint64_t pixelFormat,
                                                             std::int32_t rowStride = 0);
    VideoFrame(const FrameRect& bounds, std::uint64_t pixelFormat, std::int32_t rowStride);
    // The pixels across and down of a frame of `bounds`.
    static std::int32_t PixelWidthOf(const FrameRect& bounds) noexcept;
    static std::int32_t PixelHeightOf(const FrameRect& bounds) noexcept;

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    FrameRect GetBounds() const override;
    std::uint64_t GetPixelFormat() const override;
    const std::uint8_t* GetBaseAddress() const override;
    std::int32_t GetPixelStride() const override;
    std::int32_t GetRowStride() const override;

    std::int32_t GetPixelWidth() const noexcept { return pixelWidth; }
    std::int32_t GetPixelHeight() const noexcept { return pixelHeight; }
    // For whoever fills the frame before handing it out; the frame is read-only after that.
    std::uint8_t* GetPixels() noexcept { return pixels.data(); }
    // Every pixel set to the four bytes (v, u, y, a).
    void Fill(std::uint8_t v, std::uint8_t u, std::uint8_t y, std::uint8_t a);

private:
    FrameRect bounds;
    std::uint64_t pixelFormat;
    std::int32_t pixelWidth;
    std::int32_t pixelHeight;
    std::int32_t rowStride;
    hubkit::allocator::Vector<std::uint8_t> pixels;
};

} // namespace plinth
