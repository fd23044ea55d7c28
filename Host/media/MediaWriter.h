// Encodes pictures and sound into a new file: video as the settings' VideoEncoding says (H.264
// unless chosen otherwise; a picture left as decoded may go in as its source's packet) and audio
// streams in their own kind (media::AudioEncoding; AudioEncoding::ForMix for a mix) in MP4, MOV,
// MKV or MXF, or sound alone in M4A, MKA, WAV, FLAC or AIFF, chosen by the file's extension, at
// the given size, frame rate (exact: 29.97 stays 30000/1001) and sample rate, with the picture's
// properties, each stream's language, title and flags (default, forced, ...) and the container's
// tags as given.
//
// H.264 needs even sizes for 4:2:0; a picture with an odd width or height, or one asked for at
// full chroma, is encoded in 4:4:4 instead (High 4:4:4 Predictive), which keeps its size and
// colour exactly but is not played by every player; 4:2:2 is asked for by name (High 4:2:2). The encoder is libx264 when FFmpeg has it
// (its settings below), else FFmpeg's default H.264 encoder with its own defaults.
//
// Not thread-safe. Write video and audio in step, roughly, so the muxer's interleaving stays
// small. The file is complete only after Finish(); a writer destroyed before that (an error,
// a cancel) deletes what it wrote.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tessera.h>

#include "media/AttachedStream.h"
#include "media/AudioEncoding.h"
#include "media/FfmpegPointers.h"
#include "media/StreamLabelCheck.h"
#include "media/IPicture.h"
#include "media/MediaInfo.h"
#include "media/SourcePacket.h"
#include "media/SubtitleTrack.h"
#include "media/VideoEncoding.h"

struct AVCodecContext;
struct AVCodecParameters;
struct AVPacket;
struct AVStream;

namespace media {

class SubtitleConverter;

struct AudioStreamSettings {
    std::uint32_t channelCount = 2;
    // As the stream is encoded, fitted to the container (AudioEncoding::For); none for a mix,
    // written as AudioEncoding::ForMix.
    std::optional<AudioEncoding> encoding;
    // Empty tags are not written.
    StreamLabels labels;
};

struct MediaWriterSettings {
    // A width or height of 0 writes no video stream.
    std::int32_t width = 0;
    std::int32_t height = 0;
    tessera::FrameRate frameRate = tessera::FrameRate::FromFramesPerSecond(25);
    // Rotation, field order and colour tags as given; the chroma as given where the size allows
    // (4:4:4, 4:2:2 at an even width, else 4:2:0 at even sizes, else 4:4:4). The pictures given
    // are always video range (16-235), whatever range the input had.
    PictureProperties picture;
    StreamLabels videoLabels;
    // One stream each, in this order; none writes no audio.
    std::vector<AudioStreamSettings> audioStreams;
    tessera::FrameRate sampleRate = tessera::FrameRate::FromFramesPerSecond(48000);
    // The codec and its settings; H.264 unless chosen otherwise.
    VideoEncoding video;
    // libx264's constant rate factor (0 lossless .. 51; lower is better) and speed preset
    // ("ultrafast" .. "placebo"), as ffmpeg's -crf and -preset; these are libx264's defaults.
    // libx265, VP9 and AV1 take the same factor.
    float crf = 23.0f;
    std::string preset = "medium";
    // AAC bits per second of each stream whose encoding names none; 0 means 96000 per channel
    // (192 kb/s stereo), where FFmpeg's AAC encoder keeps tones clean.
    std::int64_t audioBitRate = 0;
    // The first frame's timecode ("01:00:00:00"), written as the file's "timecode" tag (a
    // timecode track in MP4 and MOV); empty writes none. A WAV without a "time_reference" tag
    // is a Broadcast WAV whose time reference is the timecode's time of day, from the frame it
    // numbers on the frame grid (from 00:00:00:00).
    std::string timecode;
    std::int64_t timecodeFrame = 0;
    // The container's tags (title, comment, ...).
    std::map<std::string, std::string> metadata;
    // Subtitle streams copied as they are, each where the container can hold its codec; the
    // tracks' events are not read here.
    std::vector<SubtitleTrack> subtitleStreams;
    // Chapters, their times from the file's start, in order (every container here holds them).
    std::vector<Chapter> chapters;
    // Attachments and cover pictures copied as they are where the container holds them:
    // attachments in MKV; cover pictures in MKV (as attached files, which its readers show as
    // covers) and, JPEG, PNG or BMP, in MP4.
    std::vector<AttachedStream> attachedStreams;
};

class MediaWriter {
public:
    // Creates the file and writes its header. Throws MediaError::CannotWrite (extension other
    // than .mp4, .mov, .mkv, .mxf, or .m4a, .mka, .wav, .flac and .aiff without video; a video
    // codec or an audio encoding the container cannot hold, or more audio streams than it holds;
    // no encoder; settings the encoder refuses; the file cannot be made). A WAV whose tags have a
    // "time_reference" is a Broadcast WAV with it.
    // What the container cannot hold is left out and said in GetNotes().
    MediaWriter(const std::string& path, const MediaWriterSettings& settings);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // The next frame as width × height V, U, Y, A pixels (A is ignored), rows `rowStride`
    // bytes apart.
    void WriteVUYA(const std::uint8_t* pixels, std::int32_t rowStride);
    // The next frame as a decoded picture: its source's packet as it is, when the encoding
    // copies that stream's packets; else given to the encoder without a copy when it already is
    // what the encoder takes (an FfmpegPicture decoded exactly, at the output's size, chroma
    // layout and video range), or converted at its own depth when only its pixel format
    // differs. Returns false, writing nothing, for any other picture.
    bool WritePicture(const IPicture& picture);
    // The next frame as 8-bit 4:2:0 planes Y, U, V (chroma (width + 1) / 2 × (height + 1) / 2).
    void WriteYuv420p(const std::uint8_t* const planes[3], const std::int32_t strides[3]);
    // The next `count` sample frames of audio stream `stream` (an index into the settings'
    // audioStreams), one array per channel; any block size. For 32-bit integer PCM, `lowBits`
    // (as many arrays) is what the float samples leave of the integers, added to them
    // (PackFloatSamples); none, nothing.
    void WriteAudio(std::size_t stream, const float* const* channels, std::uint32_t count,
                    const float* const* lowBits = nullptr);
    // Whether audio stream `stream` is written as integers of more than 24 bits, which take
    // low bits.
    bool TakesLowBits(std::size_t stream) const { return bool(audioOutputs.at(stream).lowBitsFifo); }
    // An event of subtitle stream `stream` (an index into the settings' subtitleStreams), its
    // times from the file's start; one the container could not hold is left out. Write each
    // stream's events in order of their start, roughly in step with the pictures.
    void WriteSubtitle(std::size_t stream, const SubtitleEvent& event);
    // Flushes the encoders and completes the file. Throws MediaError::CannotWrite.
    void Finish();

    // What the output leaves out of what the settings ask for, each a sentence for the user.
    const std::vector<std::string>& GetNotes() const noexcept { return notes; }

    // The H.264 encoder this FFmpeg offers ("libx264" here), or empty when it has none.
    static std::string VideoEncoderName();
    // Whether the extension of `path` names a container it writes (.mp4, .mov, .mkv; .m4a and .mka
    // for sound alone; in any case).
    static bool WritesContainerOf(const std::string& path);
    // Whether the extension of `path` names a container of sound alone (.m4a, .mka, .wav,
    // .flac, .aiff).
    static bool HoldsSoundOnly(const std::string& path);
    // Why the container `path` names cannot hold sound without a picture (MXF), naming the
    // extensions that can; empty when it can.
    static std::string RefuseSoundAlone(const std::string& path);
    // How many audio streams the container of `path` holds (one in .wav, .flac and .aiff).
    static std::size_t AudioStreamsHeld(const std::string& path);
    // `encoding` as the container of `path` holds it (AudioEncoding::For); none when it cannot.
    static std::optional<AudioEncoding> AudioEncodingFor(const std::string& path, const AudioEncoding& encoding);
    // The extensions whose containers hold `encoding`, for a message (".mov", ".mkv").
    static std::vector<std::string> ExtensionsHolding(const AudioEncoding& encoding);
    // Why the container `path` names cannot hold video of `encoding`'s codec, naming the
    // extensions that can; empty when it can.
    static std::string RefuseVideoCodec(const std::string& path, const VideoEncoding& encoding);
    // How many pictures were written as their source's packets.
    std::int64_t GetCopiedPictures() const noexcept { return copiedPictures; }

private:
    // Deletes the file unless kept; destroyed after the muxer has closed it.
    struct PartialFile {
        std::string path;
        bool keep = false;
        ~PartialFile();
    };

    // One audio stream's encoder, the samples waiting for a whole frame, and how many it took.
    struct AudioOutput {
        CodecContextPtr codec;
        AVStream* stream = nullptr;
        FramePtr frame;
        // `frame` packed into the sample format the encoder takes, when not planar float.
        FramePtr encoderFrame;
        AudioFifoPtr fifo;
        // For 32-bit integers: the low bits beside the float samples, and a frame of them.
        AudioFifoPtr lowBitsFifo;
        FramePtr lowBitsFrame;
        // Samples a frame: the encoder's, or a block of our own for PCM.
        int frameSize = 0;
        std::int64_t samples = 0;
    };

    void OpenVideo();
    // Tags the stream and the encoder with the picture's properties, before the encoder opens.
    void ApplyPictureProperties();
    void KeepDisplayMatrix();
    void OpenAudio(const AudioStreamSettings& stream);
    FramePtr AllocateAudioFrame(int format, const AVCodecContext& codec, int samples) const;
    // A copy of the track's stream, converted where the container cannot hold its codec but
    // another text codec; none (and a note) where not even that.
    void OpenSubtitles(const SubtitleTrack& track);
    void Label(AVStream* stream, const StreamLabels& labels);
    void AddChapters();
    // A new stream with the codec and header given.
    AVStream* CopyStream(const AVCodecParameters& parameters);
    // A copy of the attached stream, before the header; a note when the container cannot hold
    // it. Returns the stream that takes a cover picture's one packet after the header, or null.
    AVStream* OpenAttached(const AttachedStream& attached);
    // Why the container cannot hold the attached stream; empty when it can.
    std::string RefuseAttached(const AttachedStream& attached) const;
    // `data` as one packet of `stream`, from `start` for `duration`, in the stream's time base.
    void WritePacket(AVStream* stream, const std::vector<std::uint8_t>& data, std::int64_t start,
                     std::int64_t duration);
    AVFrame* WritableVideoFrame();
    void ConvertIntoVideoFrame(const std::uint8_t* const planes[], const int strides[], int format);
    // Whether the picture's packet may be written for it: from the stream the encoding copies.
    bool CanCopy(const SourcePacket& source) const;
    void WriteCopiedPacket(const AVPacket& source);
    // Writes the video packets at the head of videoInOrder that are there.
    void WriteVideoInOrder();
    // Numbers `frame` as the next picture, tags its fields and encodes it.
    void EncodeVideoFrame(AVFrame* frame);
    void EncodeAudioFrame(AudioOutput& audio, int count);
    // Sends `frame` (null to flush) and writes the packets that come out.
    void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    void RequireOpen(const char* operation) const;
    // MKV and MKA, whose muxer names, keeps and refuses streams its own way.
    bool WritesMatroska() const;
    // Open, and with a video stream.
    void RequireVideo() const;
    [[noreturn]] void Fail(const std::string& problem, int code) const;

    PartialFile partialFile;
    MediaWriterSettings settings;
    OutputFormatPtr output;
    CodecContextPtr videoCodec;
    AVStream* videoStream = nullptr;
    FramePtr videoFrame;
    // A decoded picture's data, referenced for the encoder with videoFrame's properties.
    FramePtr sharedFrame;
    // 4:4:4 planes unpacked from V, U, Y, A pixels on the way to a 4:2:2 picture.
    FramePtr fullChromaFrame;
    std::vector<AudioOutput> audioOutputs;
    // One for each of the settings' subtitle streams; no stream where it is not carried.
    struct SubtitleOutput {
        AVStream* stream = nullptr;
        std::unique_ptr<SubtitleConverter> converter;
    };
    std::vector<SubtitleOutput> subtitleStreams;
    PacketPtr packet;
    std::int64_t videoFrames = 0;
    // The encoder writes the codec header of the stream whose packets the encoding copies.
    bool copiesPackets = false;
    // While packets are copied, the video's packets in their order, empty where a picture sent
    // to the encoder has not come out yet.
    std::deque<PacketPtr> videoInOrder;
    std::int64_t copiedPictures = 0;
    std::vector<std::string> notes;
    // The streams whose language and flags the container may not keep, as they were written.
    std::vector<StreamLabelCheck::Written> labelled;
    bool finished = false;
};

} // namespace media
