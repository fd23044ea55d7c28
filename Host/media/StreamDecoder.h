// Decodes one stream of an input file in presentation order, with keyframe seeking. Internal
// to the media library; not thread-safe (one per source).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "media/Decoding.h"
#include "media/FfmpegPointers.h"
#include "media/InputFile.h"
#include "media/SourcePacket.h"

struct AVStream;

namespace media {

class StreamDecoder {
public:
    // Opens the stream's decoder with FFmpeg's own threading (as many threads as cores) and
    // makes the demuxer skip the file's other streams. `file` must outlive the decoder.
    // Throws MediaError::UnreadableStream when the decoder cannot be opened.
    StreamDecoder(InputFile& file, std::int32_t streamIndex);

    AVStream* GetStream() const noexcept { return stream; }
    AVCodecContext* GetCodec() const noexcept { return codec.get(); }

    // The next decoded frame into `frame`; false at the end of the stream. Packets the decoder
    // rejects are skipped, as players do.
    bool Next(AVFrame* frame);
    // While every packet read has been a keyframe, the packet that `frame`, just returned by
    // Next, was decoded from; empty from the first packet that leans on others on.
    SourcePacket TakePacketOf(const AVFrame& frame);
    // The next packet of the stream, read but not decoded, with the stream's header; empty at
    // the end of the stream. For a stream whose pictures each stand alone, read so instead of
    // with Next.
    SourcePacket NextPacket();
    // Moves to the last keyframe at or before `timestamp` (in the stream's time base), or to
    // the stream's start when there is none, and drops what the decoder holds.
    void Seek(std::int64_t timestamp);
    // The timestamp of the last indexed keyframe at or before `timestamp`, if the demuxer
    // knows one.
    bool FindKeyframeBefore(std::int64_t timestamp, std::int64_t& keyframe) const;
    // Opens the decoder anew to decode the way `decoding` says, from the next keyframe on
    // (Exact and ExactLumaOnly decode alike and keep the decoder open): call Seek before the
    // next Next.
    void SetDecoding(Decoding decoding);
    // Opens the decoder afresh, decoding as it does, with nothing kept of what it decoded
    // before (state that flushing keeps, such as AAC's noise generator): call Seek before the
    // next Next.
    void Reopen();

private:
    void OpenCodec(Decoding decoding);
    // Keeps the packet about to be sent, for TakePacketOf.
    void KeepSentPacket();

    InputFile& file;
    AVStream* stream;
    CodecContextPtr codec;
    PacketPtr packet;
    bool draining = false;
    bool decodesFast = false;
    std::shared_ptr<const AVCodecParameters> streamHeader;
    // The stream's header, shared by every packet handed out; null when packets are not kept.
    std::shared_ptr<const AVCodecParameters> packetStream;
    // Packets sent and not yet matched with their picture, by presentation time.
    std::map<std::int64_t, std::shared_ptr<const AVPacket>> sentPackets;
};

} // namespace media
