// A decoded picture of a media file. It keeps a reference to the decoder's frame and converts
// on the caller's thread, so render threads scale and pack in parallel while the decoder
// goes on. A picture of a stream whose pictures each stand alone may instead hold only its
// packet, decoded on the thread that first looks at its pixels: one that is only copied is
// never decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "media/Decoding.h"
#include "media/FfmpegPointers.h"
#include "media/IPicture.h"
#include "media/SourcePacket.h"

struct AVPixFmtDescriptor;

namespace media {

class PacketDecoder;

class FfmpegPicture : public IPicture {
public:
    // Takes over `frame` (a reference to decoded picture data), decoded the way `decoding`
    // says, which also says how it packs at another size (see Decoding).
    // `packet`, when given, is the compressed picture it was decoded from.
    explicit FfmpegPicture(FramePtr frame, Decoding decoding = Decoding::Exact, SourcePacket packet = {});
    // The exactly decoded picture of `packet`, `width` × `height` as its stream says, decoded
    // by `decoder` when first needed; a packet the decoder rejects shows video-range black.
    FfmpegPicture(SourcePacket packet, std::shared_ptr<const PacketDecoder> decoder, std::int32_t width,
                  std::int32_t height);

    std::int32_t GetWidth() const override;
    std::int32_t GetHeight() const override;
    void PackVUYA(std::int32_t width, std::int32_t height, std::uint8_t* destination,
                  std::int32_t rowStride) const override;
    // Plane by plane, for two exactly decoded pictures of one plain 8-bit planar YUV format,
    // size and video range.
    std::shared_ptr<const IPicture> DissolveTo(const IPicture& incoming, float mix) const override;
    // For two exactly decoded pictures of one size and video range in any planar YUV format of
    // 8 to 16 bits, alpha included (see MotionInterpolator); where no motion is used, the same
    // bytes as DissolveTo.
    std::shared_ptr<const IPicture> InterpolateTo(const IPicture& incoming, float mix) const override;
    // For two exactly decoded pictures of one size and video range that InterpolateTo handles.
    float MotionTo(const IPicture& incoming) const override;

    // The picture at full size as 8-bit video-range 4:2:0, for encoding: Y is width × height,
    // U and V are (width + 1) / 2 × (height + 1) / 2. Thread-safe.
    void CopyYuv420p(std::uint8_t* const planes[3], const std::int32_t strides[3]) const;
    // The decoded frame itself when it is exactly decoded, in video range, `width` × `height`
    // and of FFmpeg pixel format `format`, so that an encoder of that format may take it as it
    // is; null otherwise.
    const AVFrame* FrameAs(int format, std::int32_t width, std::int32_t height) const;
    // The decoded frame at full depth when it is exactly decoded, in video range and `width` ×
    // `height`, whatever its pixel format; null otherwise.
    const AVFrame* ExactFrame(std::int32_t width, std::int32_t height) const;
    // The compressed picture it was decoded from, when kept; empty for a picture made here.
    const SourcePacket& GetSourcePacket() const noexcept { return packet; }

private:
    // This picture's decoded frame and `incoming`'s, each as it is, when both are exactly
    // decoded in this one's format and size; both null otherwise.
    std::pair<const AVFrame*, const AVFrame*> AsIsWith(const IPicture& incoming) const;
    // 8-bit planar Y, U, V, chroma at full or half resolution either way.
    static bool IsPlainYuv(const AVPixFmtDescriptor* description);
    void PackPlainYuv(const AVPixFmtDescriptor& description, std::int32_t width, std::int32_t height,
                      std::uint8_t* destination, std::int32_t rowStride) const;
    bool IsFullRange() const;
    // The decoded frame, decoding the packet first where that has not been done.
    const AVFrame& Frame() const;
    FramePtr BlackFrame() const;

    mutable FramePtr frame;
    Decoding decoding;
    SourcePacket packet;
    std::shared_ptr<const PacketDecoder> packetDecoder;
    mutable std::once_flag decodingPacket;
    std::int32_t pictureWidth;
    std::int32_t pictureHeight;
};

} // namespace media
