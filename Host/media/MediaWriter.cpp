#include "media/MediaWriter.h"
#include "media/CodecThreads.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "media/FfmpegTime.h"
#include "media/LocalFileUrl.h"
#include "media/MediaError.h"
#include "media/ScalerCache.h"
#include "media/VuyaPacking.h"

namespace media {

namespace {

const char* ContainerFor(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".mp4") return "mp4";
    if (extension == ".mov") return "mov";
    if (extension == ".mkv") return "matroska";
    return nullptr;
}

const AVCodec* FindVideoEncoder()
{
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) return x264;
    return avcodec_find_encoder(AV_CODEC_ID_H264);
}

} // namespace

MediaWriter::PartialFile::~PartialFile()
{
    std::error_code ignored;
    if (!keep && !path.empty()) std::filesystem::remove(path, ignored);
}

MediaWriter::MediaWriter(const std::string& path, const MediaWriterSettings& settings)
    : settings(settings), packet(AllocatePacket())
{
    const char* container = ContainerFor(path);
    if (container == nullptr)
        throw MediaError(MediaError::Kind::CannotWrite, path, "the output's extension is not .mp4, .mov or .mkv",
                         "Name the output with one of those extensions");
    const bool hasVideo = settings.width > 0 && settings.height > 0;
    if (!hasVideo && settings.channelCount == 0)
        throw MediaError(MediaError::Kind::CannotWrite, path, "nothing to write: no video size and no audio channels",
                         "Give a picture size, audio channels, or both");

    AVFormatContext* made = nullptr;
    if (const int result = avformat_alloc_output_context2(&made, nullptr, container, path.c_str()); result < 0)
        throw MediaError(MediaError::Kind::CannotWrite, path,
                         "cannot make the output (" + MediaError::DescribeFfmpegError(result) + ")",
                         "Check the output path");
    output.reset(made);
    if (hasVideo) OpenVideo();
    if (settings.channelCount > 0) OpenAudio();

    AVDictionary* options = LocalFileUrl::OnlyFileProtocol();
    const int opened = avio_open2(&output->pb, LocalFileUrl::For(path).c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        throw MediaError(MediaError::Kind::CannotWrite, path,
                         "cannot create the file (" + MediaError::DescribeFfmpegError(opened) + ")",
                         "Check that its folder exists and is writable");
    partialFile.path = path;
    if (const int result = avformat_write_header(output.get(), nullptr); result < 0)
        Fail("cannot write the file's header", result);
}

MediaWriter::~MediaWriter() = default;

bool MediaWriter::WritesContainerOf(const std::string& path)
{
    return ContainerFor(path) != nullptr;
}

std::string MediaWriter::VideoEncoderName()
{
    const AVCodec* encoder = FindVideoEncoder();
    return encoder != nullptr ? encoder->name : "";
}

void MediaWriter::Fail(const std::string& problem, int code) const
{
    throw MediaError(MediaError::Kind::CannotWrite, output->url,
                     problem + " (" + MediaError::DescribeFfmpegError(code) + ")",
                     "Check the settings and the free space on the disk");
}

void MediaWriter::OpenVideo()
{
    const AVCodec* encoder = FindVideoEncoder();
    if (encoder == nullptr)
        throw MediaError(MediaError::Kind::CannotWrite, output->url, "this FFmpeg has no H.264 encoder",
                         "Install FFmpeg's libraries built with libx264");
    videoCodec.reset(avcodec_alloc_context3(encoder));
    if (!videoCodec) throw std::bad_alloc();
    const AVRational rate = RationalFromFrameRate(settings.frameRate);
    videoCodec->width = settings.width;
    videoCodec->height = settings.height;
    videoCodec->framerate = rate;
    videoCodec->time_base = av_inv_q(rate);
    videoCodec->pix_fmt = settings.width % 2 == 0 && settings.height % 2 == 0 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
    videoCodec->color_range = AVCOL_RANGE_MPEG;
    videoCodec->thread_count = CodecThreadCount();
    if (output->oformat->flags & AVFMT_GLOBALHEADER) videoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (std::string(encoder->name) == "libx264") {
        av_dict_set(&options, "preset", settings.preset.c_str(), 0);
        av_dict_set(&options, "crf", std::to_string(settings.crf).c_str(), 0);
    }
    const int result = avcodec_open2(videoCodec.get(), encoder, &options);
    av_dict_free(&options);
    if (result < 0) Fail("the H.264 encoder refuses the settings (size, rate, preset \"" + settings.preset + "\", CRF)", result);

    videoStream = avformat_new_stream(output.get(), nullptr);
    if (videoStream == nullptr) throw std::bad_alloc();
    avcodec_parameters_from_context(videoStream->codecpar, videoCodec.get());
    videoStream->time_base = videoCodec->time_base;
    videoStream->avg_frame_rate = rate;
    videoStream->r_frame_rate = rate;

    videoFrame = AllocateFrame();
    videoFrame->format = videoCodec->pix_fmt;
    videoFrame->width = settings.width;
    videoFrame->height = settings.height;
    if (const int allocated = av_frame_get_buffer(videoFrame.get(), 0); allocated < 0)
        Fail("cannot allocate a picture", allocated);
}

void MediaWriter::OpenAudio()
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (encoder == nullptr)
        throw MediaError(MediaError::Kind::CannotWrite, output->url, "this FFmpeg has no AAC encoder",
                         "Install FFmpeg's libraries with their AAC encoder");
    audioCodec.reset(avcodec_alloc_context3(encoder));
    if (!audioCodec) throw std::bad_alloc();
    const std::int32_t rate = SampleRateInHertz(settings.sampleRate);
    audioCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audioCodec->sample_rate = rate;
    av_channel_layout_default(&audioCodec->ch_layout, int(settings.channelCount));
    audioCodec->bit_rate = settings.audioBitRate > 0 ? settings.audioBitRate : 96000 * std::int64_t(settings.channelCount);
    audioCodec->time_base = AVRational{1, rate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int result = avcodec_open2(audioCodec.get(), encoder, nullptr); result < 0)
        Fail("the AAC encoder refuses the settings (sample rate " + std::to_string(rate) + ", " +
                 std::to_string(settings.channelCount) + " channels)",
             result);

    audioStream = avformat_new_stream(output.get(), nullptr);
    if (audioStream == nullptr) throw std::bad_alloc();
    avcodec_parameters_from_context(audioStream->codecpar, audioCodec.get());
    audioStream->time_base = audioCodec->time_base;

    audioFifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(settings.channelCount), audioCodec->frame_size));
    audioFrame = AllocateFrame();
    audioFrame->format = AV_SAMPLE_FMT_FLTP;
    audioFrame->sample_rate = rate;
    audioFrame->nb_samples = audioCodec->frame_size;
    av_channel_layout_copy(&audioFrame->ch_layout, &audioCodec->ch_layout);
    if (!audioFifo) throw std::bad_alloc();
    if (const int allocated = av_frame_get_buffer(audioFrame.get(), 0); allocated < 0)
        Fail("cannot allocate an audio frame", allocated);
}

void MediaWriter::RequireOpen(const char* operation) const
{
    if (finished) throw std::logic_error(std::string("MediaWriter::") + operation + " after Finish");
}

AVFrame* MediaWriter::WritableVideoFrame()
{
    RequireOpen("writing a picture");
    if (!videoCodec) throw std::logic_error("MediaWriter: a picture given to a writer without video");
    if (const int result = av_frame_make_writable(videoFrame.get()); result < 0) Fail("cannot allocate a picture", result);
    return videoFrame.get();
}

void MediaWriter::ConvertIntoVideoFrame(const std::uint8_t* const planes[3], const int strides[3], int format)
{
    AVFrame* frame = WritableVideoFrame();
    if (format == frame->format) {
        av_image_copy(frame->data, frame->linesize, const_cast<const std::uint8_t**>(planes), strides,
                      AVPixelFormat(format), frame->width, frame->height);
        return;
    }
    const ScalerCache::Conversion conversion{AVPixelFormat(format), frame->width, frame->height, false,
                                             AVPixelFormat(frame->format), frame->width, frame->height};
    ScalerCache::Convert(conversion, planes, strides, frame->data, frame->linesize);
}

void MediaWriter::WriteVUYA(const std::uint8_t* pixels, std::int32_t rowStride)
{
    AVFrame* frame = WritableVideoFrame();
    if (frame->format == AV_PIX_FMT_YUV420P)
        UnpackVUYAToYuv420(pixels, rowStride, settings.width, settings.height, frame->data, frame->linesize);
    else
        UnpackVUYAToPlanes(pixels, rowStride, settings.width, settings.height, frame->data, frame->linesize);
    EncodeVideoFrame();
}

void MediaWriter::WriteYuv420p(const std::uint8_t* const planes[3], const std::int32_t strides[3])
{
    const int planeStrides[3] = {strides[0], strides[1], strides[2]};
    ConvertIntoVideoFrame(planes, planeStrides, AV_PIX_FMT_YUV420P);
    EncodeVideoFrame();
}

void MediaWriter::EncodeVideoFrame()
{
    videoFrame->pts = videoFrames++;
    Encode(videoCodec.get(), videoStream, videoFrame.get());
}

void MediaWriter::WriteAudio(const float* const* channels, std::uint32_t count)
{
    RequireOpen("WriteAudio");
    if (!audioCodec) throw std::logic_error("MediaWriter: audio given to a writer without audio");
    // FFmpeg's signature is not const-correct; the samples are only read.
    void** data = reinterpret_cast<void**>(const_cast<float**>(channels));
    if (const int result = av_audio_fifo_write(audioFifo.get(), data, int(count)); result < 0)
        Fail("cannot buffer audio", result);
    while (av_audio_fifo_size(audioFifo.get()) >= audioCodec->frame_size) EncodeAudioFrame(audioCodec->frame_size);
}

void MediaWriter::EncodeAudioFrame(int count)
{
    if (const int result = av_frame_make_writable(audioFrame.get()); result < 0)
        Fail("cannot allocate an audio frame", result);
    const bool shortFrameAllowed = audioCodec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    const int frameSize = shortFrameAllowed ? count : audioCodec->frame_size;
    audioFrame->nb_samples = frameSize;
    av_samples_set_silence(audioFrame->extended_data, count, frameSize - count, audioFrame->ch_layout.nb_channels,
                           AV_SAMPLE_FMT_FLTP);
    av_audio_fifo_read(audioFifo.get(), reinterpret_cast<void**>(audioFrame->extended_data), count);
    audioFrame->pts = audioSamples;
    audioSamples += frameSize;
    Encode(audioCodec.get(), audioStream, audioFrame.get());
}

void MediaWriter::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    if (const int result = avcodec_send_frame(codec, frame); result < 0) Fail("cannot encode", result);
    for (;;) {
        const int result = avcodec_receive_packet(codec, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) Fail("cannot encode", result);
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (const int written = av_interleaved_write_frame(output.get(), packet.get()); written < 0)
            Fail("cannot write to the file", written);
    }
}

void MediaWriter::Finish()
{
    RequireOpen("Finish");
    if (videoCodec) Encode(videoCodec.get(), videoStream, nullptr);
    if (audioCodec) {
        if (const int rest = av_audio_fifo_size(audioFifo.get()); rest > 0) EncodeAudioFrame(rest);
        Encode(audioCodec.get(), audioStream, nullptr);
    }
    if (const int result = av_write_trailer(output.get()); result < 0) Fail("cannot complete the file", result);
    if (const int result = avio_closep(&output->pb); result < 0) Fail("cannot close the file", result);
    finished = true;
    partialFile.keep = true;
}

} // namespace media
