/*
 * Renders a track group's sound by turning a start time into a sample frame and handing the buffer
 * to a MixSchedule. InitializeFilters makes the schedule that later renders share, and
 * ShutdownFilters drops it. Without one, RenderAudio builds a schedule for that single call, which
 * costs a fresh read of the tracks.
 */
#include "TrackMixGenerator.h"

#include <algorithm>

namespace chorale {

namespace {
// Largest piece read from a source at once.
constexpr std::uint32_t kBlockFrames = 4096;
} // namespace

TrackMixGenerator::TrackMixGenerator(InterfaceRef<spindle::ITrackGroup> trackGroup,
                                     const tessera::FrameRate& sampleRate, std::uint32_t maxSampleFrames)
    : trackGroup(std::move(trackGroup)), sampleRate(sampleRate), maxSampleFrames(maxSampleFrames)
{
}

hubkit::utility::ImmutableString TrackMixGenerator::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<TrackMixGenerator>();
}

void* TrackMixGenerator::QueryInterface(std::string_view qualifiedName)
{
    return hubkit::classref::QueryAmong(qualifiedName, {{kInterfaceName, this},
                                                        {IAudioGenerator::kInterfaceName,
                                                         static_cast<IAudioGenerator*>(this)}});
}

std::int32_t TrackMixGenerator::RenderAudio(const tessera::TickTime& start, sonika::AudioBuffer& buffer, void*)
{
    const std::int64_t firstFrame = start.ToFrame64(sampleRate);
    if (schedule) {
        schedule->Render(firstFrame, buffer);
    } else {
        // The schedule needs blocks of at least 1 frame, so maxSampleFrames must not be 0. A limit
        // of 1024 gives blocks of 1024; one of 2880000 gives 4096.
        MixSchedule once(*trackGroup, sampleRate, std::min(maxSampleFrames, kBlockFrames));
        once.Render(firstFrame, buffer);
    }
    return 0;
}

std::int32_t TrackMixGenerator::Configure(const GeneratorRange& range, void*)
{
    // A range whose first and last millisecond are equal passes. Nothing is stored, so rendering
    // does not depend on this call.
    return range.lastMillisecond < range.firstMillisecond ? kResultInvalidRange : 0;
}

void TrackMixGenerator::InitializeFilters()
{
    // Calling this again without a shutdown replaces the schedule, which picks up edits made to
    // the tracks since.
    schedule.emplace(*trackGroup, sampleRate, std::min(maxSampleFrames, kBlockFrames));
}

void TrackMixGenerator::ShutdownFilters()
{
    schedule.reset();
}

} // namespace chorale
