// The audio generator of an audio track group: the sum of its tracks at the group's sample
// rate, with the transitions on each track crossfaded through their gains (see MixSchedule).
//
// The tracks are read when the generator's audio filters are initialised
// (InitializeAudioFilters) and kept until ShutdownAudioFilters; a render outside that
// interval reads them afresh for that render. Renders any range, in pieces of at most the
// render context's largest request. One thread at a time.
#pragma once

#include <optional>

#include <chorale.h>

#include "MixSchedule.h"

namespace chorale {

class TrackMixGenerator : public IAudioGenerator {
public:
    static constexpr std::string_view kInterfaceName = "chorale::TrackMixGenerator";

    static constexpr std::int32_t kResultInvalidRange = -2;

    TrackMixGenerator(InterfaceRef<spindle::ITrackGroup> trackGroup, const tessera::FrameRate& sampleRate,
                      std::uint32_t maxSampleFrames);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // Sample frames from the one containing `start`; always 0.
    std::int32_t RenderAudio(const tessera::TickTime& start, sonika::AudioBuffer& buffer, void* reserved) override;
    // The range is a hint of what will be asked for; any range renders. kResultInvalidRange
    // when it ends before it starts.
    std::int32_t Configure(const GeneratorRange& range, void* reserved) override;

    void InitializeFilters();
    void ShutdownFilters();

private:
    InterfaceRef<spindle::ITrackGroup> trackGroup;
    tessera::FrameRate sampleRate;
    std::uint32_t maxSampleFrames;
    std::optional<MixSchedule> schedule;
};

} // namespace chorale
