// A media file opened for reading, with the checks that give a clear error when it cannot be
// used. Internal to the media library: probes and sources each open one of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/ContinuousTimestamps.h"
#include "media/FfmpegPointers.h"
#include "media/MediaError.h"
#include "media/MediaInfo.h"
#include "media/TimeOrigin.h"

struct AVStream;

namespace media {

class InputFile {
public:
    // What KindOf calls the streams that hold no time.
    static constexpr const char* kAttachment = "attachment";
    static constexpr const char* kCoverPicture = "cover picture";

    // Throws MediaError: MissingFile, NotMedia, NoStreams.
    explicit InputFile(const std::string& path);

    AVFormatContext* GetContext() const noexcept { return context.get(); }
    const std::string& GetPath() const noexcept { return path; }

    // The video stream sources decode (FFmpeg's best one, cover art excluded), or -1.
    std::int32_t FindVideoStream() const;
    std::vector<std::int32_t> FindAudioStreams() const;
    std::vector<SubtitleStreamInfo> DescribeSubtitleStreams() const;
    std::vector<AttachedStreamInfo> DescribeAttachedStreams() const;
    // The streams that are neither the video stream sources decode, nor audio, nor subtitles,
    // nor attached, nor a timecode track that reads `carriedTimecode` (the output's own
    // timecode, which its muxer writes as the container keeps one: a track in MP4 and MOV, a
    // tag in MKV).
    std::vector<std::string> DescribeUncarriedStreams(const std::string& carriedTimecode) const;
    // FFmpeg's name of the stream's type ("video", "subtitle", "attachment", ...), or "cover
    // picture".
    std::string KindOf(std::int32_t streamIndex) const;
    // "attachment stream #3 (font.ttf)", "data stream #4 (bin_data)": its kind, and its file
    // name or else its codec; "timecode track #3 (01:00:00:00)".
    std::string DescribeStream(std::int32_t streamIndex) const;
    // The stream when it is of `kind` (as KindOf names it); throws MediaError::NoStreams
    // otherwise.
    const AVStream& RequireStream(std::int32_t streamIndex, const std::string& kind) const;
    // The next packet of the file, its times on a clock that runs on over the file's jumps;
    // false at the end (or a read error).
    bool ReadPacket(AVPacket* packet);
    // Moves reading to the last keyframe of the stream at or before `timestamp` (in its time
    // base, as ReadPacket gives times), or to its start when there is none.
    void Seek(std::int32_t streamIndex, std::int64_t timestamp);
    // The time of that keyframe, if the file's index or the jumps found know one.
    bool FindKeyframeBefore(std::int32_t streamIndex, std::int64_t timestamp, std::int64_t& keyframe) const;

    // The presentation time that every source of the file takes as its time 0: the start of
    // the video stream when there is one, else the earliest start of an audio stream.
    const TimeOrigin& GetOrigin() const noexcept { return origin; }
    // The container's chapters, as MediaInfo::chapters has them.
    std::vector<Chapter> DescribeChapters() const;
    // Every tag of the stream, keys in lower case.
    std::map<std::string, std::string> GetStreamTags(std::int32_t streamIndex) const;
    // The container's tags, keys in lower case, but those a muxer writes of its own.
    std::map<std::string, std::string> GetMetadata() const;

    // Throw MediaError::UnreadableStream when the stream cannot be decoded. Describing a
    // stream may read packets (to tell a variable rate, to find where the stream ends) and
    // leaves the read position anywhere.
    VideoStreamInfo DescribeVideoStream(std::int32_t streamIndex);
    AudioStreamInfo DescribeAudioStream(std::int32_t streamIndex);
    // Bits per second of the stream over its first seconds of packets, for a container that
    // states none (Matroska written without statistics tags); 0 when it has no packets with
    // times. Reads from the start and leaves the read position anywhere.
    std::int64_t MeasureBitRate(std::int32_t streamIndex);

    // What the message advises: converting the file to a common codec, checking that it is
    // whole, or (cut short) copying what it holds.
    enum class Remedy { Convert, CheckFile, CopyWhatItHolds };
    MediaError UnreadableStream(std::int32_t streamIndex, const std::string& problem, Remedy remedy) const;
    // Throws UnreadableStream when the file ends before the last packet its index lists.
    void RequireWholeStream(std::int32_t streamIndex) const;
    // Throws MediaError::NotMedia when the file's header records a length that its streams,
    // ending at `contentEnd` (after the origin), fall well short of: a Matroska file keeps its
    // length at the front and its index at the end, so one cut short has no index to check.
    void RequireRecordedLength(const tessera::TickTime& contentEnd) const;

private:
    bool HasVariableFrameRate(std::int32_t streamIndex);
    // From the stream's first frame to the end of its last: the stream's own length when the
    // container records one, else measured from its last packets. A packet without a length
    // lasts `lastPacketTicks`.
    std::int64_t StreamDurationTicks(std::int32_t streamIndex, std::int64_t lastPacketTicks);
    std::int64_t MeasureStreamEndTicks(std::int32_t streamIndex, std::int64_t lastPacketTicks);
    // After the origin.
    std::int64_t StreamStartTicks(std::int32_t streamIndex) const;
    // A time the file's header gives, after the origin, as HeaderTimestampToTicks takes it.
    std::int64_t HeaderTicksAfterOrigin(std::int64_t timestamp, AVRational timeBase) const;
    TimeOrigin FindOrigin() const;

    std::string path;
    InputFormatPtr context;
    // Only for a file whose clock jumps.
    std::shared_ptr<const ContinuousTimestamps> continuous;
    TimeOrigin origin;
};

} // namespace media
