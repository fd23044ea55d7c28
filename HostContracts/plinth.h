// plinth: constants and small interfaces shared by the host's media libraries.
#pragma once

#include <cstdint>

#include "hubkit.h"
#include "tessera.h"

namespace plinth {

// π as a 32-bit float. Defined by the host library, so it is read at run time.
extern const float kPi;

// Media types as the host's type identifiers.
extern const hubkit::utility::Guid kMediaType_Video;
extern const hubkit::utility::Guid kMediaType_Audio;

// A host rectangle; a frame's size is left + width by top + height.
struct FrameRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const FrameRect&) const = default;
};

// A rendered picture. Its pixels are reached through the rasterix memory-access interfaces.
class IVideoFrame : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "plinth::IVideoFrame";
    // Slot 0.
    virtual FrameRect GetBounds() const = 0;
    // Slot 1: the 64-bit pixel format code of the pixels (a "vuya" frame: 0x0008018161797576).
    virtual std::uint64_t GetPixelFormat() const = 0;
};

// Maps times of a timeline before an edit to times after it.
class ITimeTransform : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "plinth::ITimeTransform";
    // Slot 0: old time to new time.
    virtual tessera::TickTime TransformTime(const tessera::TickTime& oldTime) const = 0;
    // Slot 1: new time to the old time whose content now plays there.
    virtual tessera::TickTime InverseTransformTime(const tessera::TickTime& newTime) const = 0;
};

// Offered by a sequence whose picture a renderer can render. The renderer reads the tracks
// through the sequence model; the revision tells it when what it read is out of date.
class IRenderableCutlistProvider : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "plinth::IRenderableCutlistProvider";
    // Slot 0: changes whenever an edit changes what renders.
    virtual std::uint64_t GetCutlistRevision() const = 0;
};

} // namespace plinth
