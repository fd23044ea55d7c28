/*
 * Releases FFmpeg objects for the owning pointers, and allocates frames, packets and codec
 * parameters so that callers get an owned object or std::bad_alloc. The deleters run from
 * unique_ptr, which skips null, so they may dereference their argument.
 */
#include "media/FfmpegPointers.h"

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media {

void FfmpegDeleter::operator()(AVAudioFifo* fifo) const noexcept { av_audio_fifo_free(fifo); }
// FFmpeg nulls the pointer whose address it gets; here that is just the local parameter.
void FfmpegDeleter::operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
void FfmpegDeleter::operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
void FfmpegDeleter::operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
void FfmpegDeleter::operator()(SwrContext* context) const noexcept { swr_free(&context); }
void FfmpegDeleter::operator()(SwsContext* context) const noexcept { sws_freeContext(context); }

void InputFormatDeleter::operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }

void OutputFormatDeleter::operator()(AVFormatContext* context) const noexcept
{
    // The file must be closed first, because avformat_free_context does not close it and pb is
    // unreachable afterwards. AVFMT_NOFILE formats have no such file to close.
    if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
}

FramePtr AllocateFrame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

PacketPtr AllocatePacket()
{
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

std::shared_ptr<const AVCodecParameters> CopyCodecParameters(const AVCodecParameters& parameters)
{
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (copy == nullptr || avcodec_parameters_copy(copy, &parameters) < 0) {
        // Also reached when the allocation failed; freeing a null copy does nothing.
        avcodec_parameters_free(&copy);
        throw std::bad_alloc();
    }
    // If shared_ptr cannot allocate its control block, it runs this deleter before throwing, so
    // the copy does not leak.
    return std::shared_ptr<const AVCodecParameters>(copy, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
}

} // namespace media
