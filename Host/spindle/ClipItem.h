// A clip on a track: a stretch of one video or audio source. The track that holds it changes
// its times while an edit runs (under the upgrade lock); at other times any thread may read it.
#pragma once

#include <cstdint>
#include <memory>

#include "IClipItem.h"

namespace spindle {

// A shift shared by a run of neighbouring clips of a track, added to each one's own start: a
// ripple move changes it once for the whole run instead of changing every clip.
struct ClipShift {
    TickTime value;
};

class ClipItem : public ITrackItem, public IClipItem {
public:
    static constexpr std::string_view kInterfaceName = "spindle::ClipItem";

    ClipItem(OwnerId ownerId, MediaType mediaType, std::uint32_t trackIndex, TickTime start, TickTime duration,
             TickTime sourceIn, std::shared_ptr<media::IVideoSource> videoSource,
             std::shared_ptr<media::IAudioSource> audioSource);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // ITrackItem
    std::int32_t IsEditable() const override;
    OwnerId GetOwnerId() const override;
    TickTime GetDuration() const override;
    TickTime GetStartTime() const override;
    MediaType GetMediaType() const override;
    bool IsTransition() const override;
    TickTime GetEndTime() const override;

    // IClipItem
    TickTime GetSourceInPoint() const override;
    std::shared_ptr<media::IVideoSource> GetVideoSource() const override;
    std::shared_ptr<media::IAudioSource> GetAudioSource() const override;

    // Index of the holding track within its media type's group; tracks are never removed.
    std::uint32_t GetTrackIndex() const noexcept { return trackIndex; }

    // The piece from `time` to the end, as a new clip on the same track with its source
    // in-point advanced by the same amount; this clip then ends at `time`.
    // Requires start < time < end. The new clip has no shift of its own.
    InterfaceRef<ClipItem> SplitAt(const TickTime& time);
    void SetDuration(const TickTime& time) noexcept { duration = time; }
    // Joins the run that shares `runShift` (none when null); the clip stays where it is. The
    // track moves its clips through their runs' shifts only.
    void SetShift(std::shared_ptr<const ClipShift> runShift) noexcept;

private:
    OwnerId ownerId;
    MediaType mediaType;
    std::uint32_t trackIndex;
    // Before the shift.
    TickTime start;
    std::shared_ptr<const ClipShift> shift;
    TickTime duration;
    TickTime sourceIn;
    std::shared_ptr<media::IVideoSource> videoSource;
    std::shared_ptr<media::IAudioSource> audioSource;
};

} // namespace spindle
