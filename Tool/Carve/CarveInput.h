// What `kerfix carve` carves: a media file, laid out as an editor lays one out (one video
// track, one audio track per stream, linked), or an OpenTimelineIO timeline (.otio) of several
// tracks of clips and gaps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/MediaSequence.h"
#include "media/VideoEncoding.h"
#include "timeline/Timeline.h"

namespace KerfixTool {

class CarveInput {
public:
    // Raises media::MediaError, or timeline::TimelineError naming what in the timeline cannot
    // be carved; ToolError when `audioStreams`, which chooses a media file's audio streams
    // (MediaSequence::Open), or `audioCodec`, which chooses how they are written
    // (MediaSequence::AudioEncodings), is given for a timeline.
    static CarveInput Open(const std::string& path, std::vector<std::int32_t> audioStreams = {},
                           std::string audioCodec = "");
    static bool IsTimelinePath(const std::string& path);

    bool IsTimeline() const noexcept { return layout.has_value(); }
    // The files a carve of it reads: the media file, or the timeline and every file its clips use.
    std::vector<std::string> Files() const;
    // What the timeline formats are told of each media file it reads (a timeline's were read
    // with it).
    std::vector<timeline::Timeline::Media> DescribeMedia() const;
    // The timecode of a media file's first frame, if it has one (a timeline has none).
    const std::optional<tessera::Timecode>& StartTimecode() const noexcept { return startTimecode; }
    // How the pictures are encoded: `codecName` (one of media::VideoEncoding::AvailableNames())
    // when given, else the media file's own codec, profile and depth (H.264 for a timeline, whose
    // clips may differ). Raises media::MediaError when the input's codec has no encoder here.
    media::VideoEncoding ChooseVideoEncoding(const std::string& codecName) const;
    // A sequence of the input as it is, before any carve; each call makes a new one.
    hubkit::classref::InterfaceRef<spindle::Sequence> MakeSequence() const;
    // What an export of a media file keeps of it, and what it leaves out (MediaSequence::
    // Describe); nothing for a timeline, whose tracks are mixed as the editor plays them.
    // Without `picture`, of the sound alone, as a container of sound alone holds it.
    std::vector<std::string> DescribeOutput(bool subtitles, bool picture, media::MediaWriterSettings& settings) const;
    // Raises ToolError (usage) when the container of `output` cannot hold the sound as it would
    // be written, saying which extensions hold it, or holds fewer audio streams than the input
    // carries, or a stream has no encoder here (naming the --audio-codec choices).
    void CheckAudioOutput(const std::string& output) const;
    // A media file as a timeline lists it; none for a timeline.
    const std::optional<timeline::Timeline::Media>& Described() const noexcept { return described; }
    // The carved sequence as a timeline, with the input timeline's track order and names, and
    // its clips' names.
    timeline::Timeline Capture(const hubkit::classref::InterfaceRef<spindle::ISequence>& carved) const;

private:
    explicit CarveInput(std::string path) : path(std::move(path)) {}
    // Gives each carved piece the name of the timeline's clip it plays part of.
    static void NameAfterOriginals(timeline::Timeline::Track& carved, const timeline::Timeline::Track& original);

    std::string path;
    std::string audioCodec;
    // A media file: what it holds, of the audio streams chosen, and as a timeline lists it.
    std::optional<media::MediaInfo> probed;
    std::optional<timeline::Timeline::Media> described;
    std::optional<timeline::Timeline> layout;
    std::optional<tessera::Timecode> startTimecode;
    std::optional<media::VideoStreamInfo> video;
};

} // namespace KerfixTool
