// Owning pointers for FFmpeg's objects, each freed with its own release function.
#pragma once

#include <memory>

struct AVAudioFifo;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace media {

struct FfmpegDeleter {
    void operator()(AVAudioFifo* fifo) const noexcept;
    void operator()(AVCodecContext* context) const noexcept;
    void operator()(AVFrame* frame) const noexcept;
    void operator()(AVPacket* packet) const noexcept;
    void operator()(SwrContext* context) const noexcept;
    void operator()(SwsContext* context) const noexcept;
};

// An input opened with avformat_open_input.
struct InputFormatDeleter {
    void operator()(AVFormatContext* context) const noexcept;
};

// An output made with avformat_alloc_output_context2; closes its file if still open.
struct OutputFormatDeleter {
    void operator()(AVFormatContext* context) const noexcept;
};

using AudioFifoPtr = std::unique_ptr<AVAudioFifo, FfmpegDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FfmpegDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FfmpegDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, FfmpegDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, FfmpegDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, FfmpegDeleter>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

// A new, empty frame or packet; throws std::bad_alloc when FFmpeg cannot allocate.
FramePtr AllocateFrame();
PacketPtr AllocatePacket();
// A copy of a stream's codec and its header, shared by what carries the stream on; throws
// std::bad_alloc.
std::shared_ptr<const AVCodecParameters> CopyCodecParameters(const AVCodecParameters& parameters);

} // namespace media
