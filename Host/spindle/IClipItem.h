// What the reference host's renderers read from the items of a track; not part of the
// module's contract.
#pragma once

#include <memory>

#include <spindle.h>

#include "media/IAudioSource.h"
#include "media/IVideoSource.h"

namespace spindle {

// A clip: a stretch of one source placed on a track. Its picture or sound at sequence time t
// is the source's at GetSourceInPoint() + (t - GetStartTime()); a renderer may read past the
// clip's ends (handles) as far as the source reaches.
class IClipItem : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "spindle::IClipItem";
    virtual TickTime GetSourceInPoint() const = 0;
    // The clip's source: a video source on a video track, an audio source on an audio track.
    virtual std::shared_ptr<media::IVideoSource> GetVideoSource() const = 0;
    virtual std::shared_ptr<media::IAudioSource> GetAudioSource() const = 0;
};

// A transition placed on a cut between two clips of a track. It covers
// [GetStartTime(), GetEndTime()) of the track, around GetCutTime().
class ITransitionItem : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "spindle::ITransitionItem";
    virtual InterfaceRef<ITransition> GetTransition() const = 0;
    virtual TickTime GetCutTime() const = 0;
};

} // namespace spindle
