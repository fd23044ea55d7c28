// The video stream of a media file as a source of pictures on a constant frame grid.
//
// Grid frame k (time k × frame duration from the first frame) shows the decoded picture on
// screen half a grid frame later: the last one whose presentation time is at or before
// (k + ½) frames. For a constant rate that is frame k itself, even when the container rounds
// its timestamps; for a variable rate, pictures are held over gaps and skipped where they come
// faster than the grid, as editors conform such clips.
//
// Decoding runs ahead by one picture. Decoding exactly a stream whose pictures each stand alone,
// the source reads their packets and hands out pictures that decode when first looked at. The next grid frame and short steps forward decode on;
// a step back, or forward past a keyframe well beyond the current picture, seeks to the
// keyframe before the time and decodes forward from there (from one keyframe earlier when the
// decoder drops pictures after a keyframe that is no clean start, as in an open GOP).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/FfmpegPicture.h"
#include "media/IVideoSource.h"
#include "media/InputFile.h"
#include "media/MediaInfo.h"
#include "media/PacketDecoder.h"
#include "media/StreamDecoder.h"

namespace media {

class FfmpegVideoSource : public IVideoSource {
public:
    // Opens the file's video stream and decodes its first picture. Throws MediaError
    // (MissingFile, NotMedia, NoStreams when there is no video stream, UnreadableStream).
    explicit FfmpegVideoSource(const std::string& path);
    FfmpegVideoSource(const FfmpegVideoSource&) = delete;
    FfmpegVideoSource& operator=(const FfmpegVideoSource&) = delete;

    const VideoSourceInfo& GetInfo() const override { return info; }
    // The returned picture is an FfmpegPicture.
    std::shared_ptr<const IPicture> PictureAt(const tessera::TickTime& sourceTime) override;
    std::string GetPath() const override { return file.GetPath(); }

    const VideoStreamInfo& GetStreamInfo() const noexcept { return streamInfo; }
    // Decodes the way `decoding` says from now on (not while a PictureAt runs); the next
    // picture is decoded afresh from a keyframe, so none is built on, or packed like, pictures
    // decoded the other way. Pictures handed out before keep the way they were decoded.
    void SetDecoding(Decoding decoding) override;

private:
    struct Decoded {
        std::shared_ptr<const FfmpegPicture> picture;
        // Presentation time, ticks after the first picture's.
        std::int64_t time = 0;
    };

    std::optional<Decoded> DecodeNext();
    std::optional<Decoded> ReadNext();
    // Presentation time of a picture at `timestamp` (the stream's time base), or a frame after
    // the one before when it has none.
    std::int64_t TimeOf(std::int64_t timestamp);
    bool ShouldSeek(std::int64_t target) const;
    void SeekTo(std::int64_t target);
    bool ShowsGapAt(std::int64_t target) const;
    void AdvanceTo(std::int64_t target);

    InputFile file;
    VideoStreamInfo streamInfo;
    VideoSourceInfo info;
    StreamDecoder decoder;
    // Set for a stream whose every picture stands alone.
    std::shared_ptr<const PacketDecoder> packetDecoder;
    std::int64_t lastDecodedTime = 0;
    std::optional<Decoded> current;
    std::optional<Decoded> next;
    Decoding decoding = Decoding::Exact;
};

} // namespace media
