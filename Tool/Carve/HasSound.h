// Whether a sequence has sound: an audio track with a clip on it. Without one the module
// still aligns its cuts with the silence, but there is no sound those cuts edit.
#pragma once

#include <spindle.h>

namespace KerfixTool {

inline bool HasSound(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence)
{
    const hubkit::classref::InterfaceRef<spindle::ITrackGroup> audio = sequence->GetTrackGroup(spindle::kMediaType_Audio);
    for (std::uint32_t i = 0; i < audio->GetTrackCount(); ++i)
        if (audio->GetTrack(i)->GetTrackItemCount() > 0) return true;
    return false;
}

} // namespace KerfixTool
