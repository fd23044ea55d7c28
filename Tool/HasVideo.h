// Whether a sequence has a picture: a video track and a frame of some area, as the module
// decides it.
#pragma once

#include <spindle.h>

namespace KerfixTool {

inline bool HasVideo(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence)
{
    const plinth::FrameRect rect = sequence->GetVideoFrameRect();
    return sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrackCount() > 0 &&
           std::int64_t(rect.width) * std::int64_t(rect.height) > 0;
}

} // namespace KerfixTool
