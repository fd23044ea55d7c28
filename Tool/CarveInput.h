// What `kerfix carve` carves: a media file, laid out as an editor lays one out (one video
// track, one audio track per stream, linked), or an OpenTimelineIO timeline (.otio) of several
// tracks of clips and gaps.
#pragma once

#include <optional>
#include <string>

#include "export/MediaSequence.h"
#include "timeline/Timeline.h"

namespace KerfixTool {

class CarveInput {
public:
    // Raises media::MediaError, or timeline::TimelineError naming what in the timeline cannot
    // be carved.
    static CarveInput Open(const std::string& path);
    static bool IsTimelinePath(const std::string& path);
    // Whether `sequence` has pictures: a video track and a frame size.
    static bool HasVideo(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);

    bool IsTimeline() const noexcept { return layout.has_value(); }
    // A sequence of the input as it is, before any carve; each call makes a new one.
    hubkit::classref::InterfaceRef<spindle::Sequence> MakeSequence() const;
    // The carved sequence as a timeline, with the input timeline's track order and names.
    timeline::Timeline Capture(const hubkit::classref::InterfaceRef<spindle::ISequence>& carved) const;

private:
    explicit CarveInput(std::string path) : path(std::move(path)) {}

    std::string path;
    std::optional<timeline::Timeline> layout;
};

} // namespace KerfixTool
