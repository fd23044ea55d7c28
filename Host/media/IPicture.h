// A decoded source picture. Immutable once made, so any number of threads may read it at once.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

namespace media {

class IPicture {
public:
    virtual ~IPicture() = default;
    virtual std::int32_t GetWidth() const = 0;
    virtual std::int32_t GetHeight() const = 0;
    // Writes the picture scaled to `width` × `height` as 8-bit V, U, Y, A pixels (4 bytes
    // each, A = 255) into `destination`, rows `rowStride` bytes apart. Thread-safe.
    virtual void PackVUYA(std::int32_t width, std::int32_t height, std::uint8_t* destination,
                          std::int32_t rowStride) const = 0;
    // A new picture, the dissolve from this one to `incoming` at `mix` (0 this, 1 incoming),
    // when both are pictures of one layout and size that mix in their own form (8-bit ones give
    // the bytes that mixing their packed pixels gives; deeper ones and alpha mix in their own
    // depth); null when they are not. Thread-safe.
    virtual std::shared_ptr<const IPicture> DissolveTo(const IPicture& incoming, float mix) const
    {
        return nullptr;
    }
    // A new picture between this one and `incoming` at `mix` along the motion from one to the
    // other, or their plain dissolve where they are alike or no motion is found, in their own
    // form; null when they do not mix in their own form. Thread-safe and deterministic.
    virtual std::shared_ptr<const IPicture> InterpolateTo(const IPicture& incoming, float mix) const
    {
        return nullptr;
    }
    // How far what changes between this picture and `incoming` moves, in pixels of this
    // picture (MotionInterpolator::Motion); infinity when not known. Thread-safe and
    // deterministic.
    virtual float MotionTo(const IPicture& incoming) const
    {
        return std::numeric_limits<float>::infinity();
    }
};

} // namespace media
