// Decodes single packets of a stream whose pictures each stand alone (ProRes, DNxHD/HR,
// MJPEG, ...), on whichever thread asks: a picture read from such a stream is decoded only
// when something looks at it, and one that is only copied is never decoded. Each decode takes
// a codec context of its own from a pool, so decodes on several threads run at once; the pool
// keeps as many contexts as have been busy at once.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "media/FfmpegPointers.h"

struct AVCodecParameters;
struct AVPacket;

namespace media {

class PacketDecoder {
public:
    // Opens a first context to find out whether the stream decodes here; throws
    // std::runtime_error (the decoder's own words) when it does not.
    PacketDecoder(std::shared_ptr<const AVCodecParameters> stream, int timeBaseNumerator, int timeBaseDenominator);
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    // The picture of `packet`, or null when the decoder rejects it (which FFmpeg reports in its
    // log). Thread-safe.
    FramePtr Decode(const AVPacket& packet) const;

private:
    CodecContextPtr Open() const;

    std::shared_ptr<const AVCodecParameters> stream;
    int timeBaseNumerator;
    int timeBaseDenominator;
    mutable std::mutex mutex;
    mutable std::vector<CodecContextPtr> idle;
};

} // namespace media
