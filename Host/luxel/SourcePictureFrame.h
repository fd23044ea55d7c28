// A frame that is one decoded picture at its own size (a source's, or a dissolve of two), as the
// frames of an export are.
// An encoder may take the picture as it is, so its V, U, Y, A pixels are packed only when they
// are first read, once, on the reader's thread.
#pragma once

#include <memory>
#include <mutex>

#include <plinth.h>
#include <rasterix.h>

#include "media/IPicture.h"
#include "plinth/VideoFrame.h"

namespace luxel {

class SourcePictureFrame final : public plinth::IVideoFrame,
                                 public rasterix::IVideoFrameMemoryAccess,
                                 public rasterix::IVideoFrame2DPixelMemoryAccess {
public:
    static constexpr std::string_view kInterfaceName = "luxel::SourcePictureFrame";

    // `bounds` spans exactly the picture's width and height.
    SourcePictureFrame(std::shared_ptr<const media::IPicture> picture, const plinth::FrameRect& bounds);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    plinth::FrameRect GetBounds() const override;
    std::uint64_t GetPixelFormat() const override;
    const std::uint8_t* GetBaseAddress() const override;
    std::int32_t GetPixelStride() const override;
    std::int32_t GetRowStride() const override;

    const media::IPicture& GetPicture() const noexcept { return *picture; }

private:
    const plinth::VideoFrame& Packed() const;

    std::shared_ptr<const media::IPicture> picture;
    plinth::FrameRect bounds;
    mutable std::once_flag packing;
    mutable hubkit::classref::InterfaceRef<plinth::VideoFrame> packed;
};

} // namespace luxel
