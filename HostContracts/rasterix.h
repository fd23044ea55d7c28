// rasterix: memory access to the pixels of a frame.
#pragma once

#include <cstdint>

#include "hubkit.h"

namespace rasterix {

class IVideoFrameMemoryAccess : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "rasterix::IVideoFrameMemoryAccess";
    // Slot 0: address of the first byte of pixel (0, 0). Valid while the frame is referenced.
    virtual const std::uint8_t* GetBaseAddress() const = 0;
};

class IVideoFrame2DPixelMemoryAccess : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "rasterix::IVideoFrame2DPixelMemoryAccess";
    // Slot 0: byte step from a pixel to its right neighbour.
    virtual std::int32_t GetPixelStride() const = 0;
    // Slot 1: byte step from a row to the next.
    virtual std::int32_t GetRowStride() const = 0;
};

} // namespace rasterix
