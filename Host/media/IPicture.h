// A decoded source picture. Immutable once made, so any number of threads may read it at once.
#pragma once

#include <cstdint>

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
};

} // namespace media
