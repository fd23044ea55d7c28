// Encodes pictures and sound into a new file: H.264 video and AAC audio in MP4, MOV or MKV,
// chosen by the file's extension, at the given size, frame rate (exact: 29.97 stays
// 30000/1001) and sample rate.
//
// H.264 needs even sizes for 4:2:0; a picture with an odd width or height is encoded in 4:4:4
// instead (High 4:4:4 Predictive), which keeps its size exactly but is not played by every
// player. The encoder is libx264 when FFmpeg has it (its settings below), else FFmpeg's
// default H.264 encoder with its own defaults.
//
// Not thread-safe. Write video and audio in step, roughly, so the muxer's interleaving stays
// small. The file is complete only after Finish(); a writer destroyed before that (an error,
// a cancel) deletes what it wrote.
#pragma once

#include <cstdint>
#include <string>

#include <tessera.h>

#include "media/FfmpegPointers.h"

struct AVStream;

namespace media {

struct MediaWriterSettings {
    // A width or height of 0 writes no video stream.
    std::int32_t width = 0;
    std::int32_t height = 0;
    tessera::FrameRate frameRate = tessera::FrameRate::FromFramesPerSecond(25);
    // A channel count of 0 writes no audio stream.
    std::uint32_t channelCount = 0;
    tessera::FrameRate sampleRate = tessera::FrameRate::FromFramesPerSecond(48000);
    // libx264's constant rate factor (0 lossless .. 51; lower is better) and speed preset
    // ("ultrafast" .. "placebo"), as ffmpeg's -crf and -preset; these are libx264's defaults.
    float crf = 23.0f;
    std::string preset = "medium";
    // AAC bits per second; 0 means 96000 per channel (192 kb/s stereo), where FFmpeg's AAC
    // encoder keeps tones clean.
    std::int64_t audioBitRate = 0;
};

class MediaWriter {
public:
    // Creates the file and writes its header. Throws MediaError::CannotWrite (extension other
    // than .mp4, .mov, .mkv; no encoder; settings the encoder refuses; the file cannot be made).
    MediaWriter(const std::string& path, const MediaWriterSettings& settings);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // The next frame as width × height V, U, Y, A pixels (A is ignored), rows `rowStride`
    // bytes apart.
    void WriteVUYA(const std::uint8_t* pixels, std::int32_t rowStride);
    // The next frame as 8-bit 4:2:0 planes Y, U, V (chroma (width + 1) / 2 × (height + 1) / 2).
    void WriteYuv420p(const std::uint8_t* const planes[3], const std::int32_t strides[3]);
    // The next `count` sample frames, one array per channel; any block size.
    void WriteAudio(const float* const* channels, std::uint32_t count);
    // Flushes the encoders and completes the file. Throws MediaError::CannotWrite.
    void Finish();

    // The H.264 encoder this FFmpeg offers ("libx264" here), or empty when it has none.
    static std::string VideoEncoderName();
    // Whether the extension of `path` names a container it writes (.mp4, .mov, .mkv, in any case).
    static bool WritesContainerOf(const std::string& path);

private:
    // Deletes the file unless kept; destroyed after the muxer has closed it.
    struct PartialFile {
        std::string path;
        bool keep = false;
        ~PartialFile();
    };

    void OpenVideo();
    void OpenAudio();
    AVFrame* WritableVideoFrame();
    void ConvertIntoVideoFrame(const std::uint8_t* const planes[3], const int strides[3], int format);
    void EncodeVideoFrame();
    void EncodeAudioFrame(int count);
    // Sends `frame` (null to flush) and writes the packets that come out.
    void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    void RequireOpen(const char* operation) const;
    [[noreturn]] void Fail(const std::string& problem, int code) const;

    PartialFile partialFile;
    MediaWriterSettings settings;
    OutputFormatPtr output;
    CodecContextPtr videoCodec;
    CodecContextPtr audioCodec;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    FramePtr videoFrame;
    FramePtr audioFrame;
    AudioFifoPtr audioFifo;
    PacketPtr packet;
    std::int64_t videoFrames = 0;
    std::int64_t audioSamples = 0;
    bool finished = false;
};

} // namespace media
