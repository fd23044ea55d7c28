// What a probe finds in a media file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tessera.h>

#include "tessera/Timecode.h"

namespace media {

// How a stream is named and flagged, as its container says; an export keeps it.
struct StreamLabels {
    // The stream's language (ISO 639-2, "eng") and title tags; empty when it has none.
    std::string language;
    std::string title;
    // FFmpeg's AV_DISPOSITION_* flags: default, forced, commentary, for the hearing impaired, ...
    std::int32_t disposition = 0;
};

// How a video stream's pictures are to be shown, as the stream or its container says; an
// export keeps it. FFmpeg's names; empty where the file says nothing.
struct PictureProperties {
    // The 3 × 3 display matrix (rotation, flips) in FFmpeg's fixed point; empty when none.
    std::vector<std::int32_t> displayMatrix;
    // "progressive", or the fields' order: "tt" (top first), "bb", "tb", "bt".
    std::string fieldOrder;
    std::string colorPrimaries;
    std::string colorTransfer;
    std::string colorSpace;
    std::string colorRange;
    // How much coarser chroma is than luma, as FFmpeg's log2 shifts across and down: 0, 0 for
    // 4:4:4; 1, 0 for 4:2:2; 1, 1 for 4:2:0 (and for RGB, which an export encodes as such).
    std::int32_t chromaShiftX = 1;
    std::int32_t chromaShiftY = 1;
};

struct VideoStreamInfo {
    std::int32_t streamIndex = -1;
    std::string codec;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The frame grid: the stream's rate as an exact fraction (30000/1001 for 29.97) and as a
    // frame duration in ticks. A variable-rate stream gets its average rate, snapped to the
    // common rate within 1 % of it.
    std::int32_t frameRateNumerator = 0;
    std::int32_t frameRateDenominator = 1;
    tessera::FrameRate frameRate;
    // Frames on the grid: the stream's own count when it is constant-rate and the container
    // records one within a frame of its duration, otherwise its duration on the grid, rounded.
    std::int64_t frameCount = 0;
    std::string pixelFormat;
    std::int32_t bitDepth = 0;
    bool variableFrameRate = false;
    tessera::TickTime duration;
    PictureProperties picture;
    StreamLabels labels;
};

struct AudioStreamInfo {
    std::int32_t streamIndex = -1;
    std::string codec;
    std::int32_t sampleRate = 0;
    std::int32_t channelCount = 0;
    // FFmpeg's names of the decoded sample format ("s16", "s32", "fltp") and of the channel
    // layout ("5.1(side)", "mono"); the layout empty when the file leaves it unspecified.
    std::string sampleFormat;
    std::string channelLayout;
    // Significant bits of an integer sample (24 for 24-bit PCM decoded into 32); 0 when unknown.
    std::int32_t bitsPerSample = 0;
    // Bits per second as the file states them; 0 when it does not.
    std::int64_t bitRate = 0;
    StreamLabels labels;
    // Presentation time of the first sample after the file's time origin (the first video
    // frame when there is video); negative when the audio starts earlier.
    tessera::TickTime startTime;
    tessera::TickTime duration;
};

struct SubtitleStreamInfo {
    std::int32_t streamIndex = -1;
    std::string codec;
    StreamLabels labels;
};

// A chapter as the container marks it.
struct Chapter {
    // After the file's time origin, as sources count (see SubtitleEvent).
    tessera::TickTime start;
    tessera::TickTime end;
    // Its tags: "title", and any others the container has.
    std::map<std::string, std::string> tags;
};

// A stream that holds no time: a file attached to the container (a font its subtitles use) or
// a cover picture.
struct AttachedStreamInfo {
    std::int32_t streamIndex = -1;
    bool coverPicture = false;
    // As notes name it: "attachment stream #3 (font.ttf)", "cover picture stream #2 (png)".
    std::string description;
};

struct MediaInfo {
    std::string path;
    // FFmpeg's name of the container format ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", ...).
    std::string container;
    tessera::TickTime duration;
    // The video stream a source of the file decodes, if any.
    std::optional<VideoStreamInfo> video;
    std::vector<AudioStreamInfo> audio;
    // From the "timecode" tag of the video stream, else of the container, else of another
    // stream (a timecode track); none without video or when the tag does not parse.
    // The timecode of the first video frame.
    std::optional<tessera::Timecode> startTimecode;
    std::vector<SubtitleStreamInfo> subtitles;
    // In order of their start; none before the origin, a chapter that starts there begins at it.
    std::vector<Chapter> chapters;
    std::vector<AttachedStreamInfo> attached;
    // The streams no export carries (data, further video, a timecode track whose timecode is
    // not the start timecode), each described as "data stream #4 (bin_data)".
    std::vector<std::string> uncarried;
    // The container's tags (title, comment, ...) but those its muxer writes of its own.
    std::map<std::string, std::string> metadata;
};

} // namespace media
