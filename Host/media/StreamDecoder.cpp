#include "media/StreamDecoder.h"
#include "media/CodecThreads.h"

#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

namespace {
// A stream that yields nothing decodable for this many packets in a row has ended for us.
constexpr int kMaxRejectedPackets = 512;
} // namespace

StreamDecoder::StreamDecoder(InputFile& file, std::int32_t streamIndex)
    : file(file), stream(file.GetContext()->streams[streamIndex]), packet(AllocatePacket())
{
    AVFormatContext* context = file.GetContext();
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr) throw file.UnreadableStream(streamIndex, "has no decoder in this FFmpeg", InputFile::Remedy::Convert);
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec) throw std::bad_alloc();
    if (const int result = avcodec_parameters_to_context(codec.get(), stream->codecpar); result < 0)
        throw file.UnreadableStream(streamIndex, "cannot be decoded (" + MediaError::DescribeFfmpegError(result) + ")",
                                    InputFile::Remedy::Convert);
    codec->pkt_timebase = stream->time_base;
    codec->thread_count = CodecThreadCount();
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int result = avcodec_open2(codec.get(), decoder, nullptr); result < 0)
        throw file.UnreadableStream(streamIndex, "cannot be decoded (" + MediaError::DescribeFfmpegError(result) + ")",
                                    InputFile::Remedy::Convert);
}

bool StreamDecoder::Next(AVFrame* frame)
{
    int rejected = 0;
    for (;;) {
        const int received = avcodec_receive_frame(codec.get(), frame);
        if (received == 0) return true;
        if (received != AVERROR(EAGAIN) || draining) return false;

        if (av_read_frame(file.GetContext(), packet.get()) < 0) {
            // End of the file (or a read error, which ends it for us too): drain the decoder.
            draining = true;
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        if (packet->stream_index != stream->index) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && ++rejected > kMaxRejectedPackets) return false;
    }
}

void StreamDecoder::Seek(std::int64_t timestamp)
{
    AVFormatContext* context = file.GetContext();
    if (avformat_seek_file(context, stream->index, INT64_MIN, timestamp, timestamp, 0) < 0)
        avformat_seek_file(context, stream->index, INT64_MIN, INT64_MIN, INT64_MAX, 0);
    avcodec_flush_buffers(codec.get());
    draining = false;
}

bool StreamDecoder::FindKeyframeBefore(std::int64_t timestamp, std::int64_t& keyframe) const
{
    const int index = av_index_search_timestamp(stream, timestamp, AVSEEK_FLAG_BACKWARD);
    if (index < 0) return false;
    keyframe = avformat_index_get_entry(stream, index)->timestamp;
    return true;
}

} // namespace media
