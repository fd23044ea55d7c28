// A source of pictures: a video stream of a media file, or a synthetic one for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tessera.h>

#include "media/Decoding.h"
#include "media/IPicture.h"

namespace media {

struct VideoSourceInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    tessera::FrameRate frameRate = tessera::FrameRate::FromFramesPerSecond(25);
    // Number of frames on the source's frame grid.
    std::int64_t frameCount = 0;
};

class IVideoSource {
public:
    virtual ~IVideoSource() = default;
    virtual const VideoSourceInfo& GetInfo() const = 0;
    // The picture shown at `sourceTime` (time 0 is the first frame), or null past the ends or
    // when it cannot be decoded. Decoding is sequential: calls on one source must not overlap,
    // and calls in increasing time are the fast path. The picture stays valid after later calls.
    virtual std::shared_ptr<const IPicture> PictureAt(const tessera::TickTime& sourceTime) = 0;
    // The file behind the source, empty for a synthetic one.
    virtual std::string GetPath() const = 0;
    // Decodes the way `decoding` says from now on (not while a PictureAt runs); a source that
    // decodes one way only keeps it.
    virtual void SetDecoding(Decoding decoding) = 0;
};

} // namespace media
