// chorale: the host's audio renderer. A render context holds the render parameters; an
// audio generator renders a track group's mix into a sonika::AudioBuffer, applying the
// audio transitions on its tracks through their gains.
#pragma once

#include <cstdint>

#include "hubkit.h"
#include "sonika.h"
#include "spindle.h"
#include "tessera.h"

namespace chorale {

using hubkit::classref::InterfaceRef;

enum class RenderMode : std::int32_t { Analysis = 0, Playback = 1, Export = 2 };

class AudioRenderContextParameters {
public:
    explicit AudioRenderContextParameters(RenderMode mode) : mode(mode) {}
    RenderMode GetRenderMode() const noexcept { return mode; }
    // Largest number of sample frames one render request will ask for.
    void SetMaxSampleFrames(std::uint32_t frames) noexcept { maxSampleFrames = frames; }
    std::uint32_t GetMaxSampleFrames() const noexcept { return maxSampleFrames; }

private:
    RenderMode mode;
    std::uint32_t maxSampleFrames = 0;
};

class IAudioRenderContext : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "chorale::IAudioRenderContext";
    virtual const AudioRenderContextParameters& GetParameters() const = 0;           // 0
    // Slot 1: make ready to render; 0 or a negative code.
    virtual std::int32_t Prepare() = 0;
};

// The stretch of the timeline, in milliseconds, that a generator is configured for.
struct GeneratorRange {
    std::int64_t firstMillisecond = 0;
    std::int64_t lastMillisecond = 0;
};
static_assert(sizeof(GeneratorRange) == 16);

class IAudioGenerator : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "chorale::IAudioGenerator";
    // Slot 0: render `buffer.GetNumSampleFrames()` sample frames from `start` into `buffer`
    // (its channel count and sample rate are the generator's); 0 or a negative code.
    virtual std::int32_t RenderAudio(const tessera::TickTime& start, sonika::AudioBuffer& buffer, void* reserved) = 0;
    // Slot 1: 0 or a negative code.
    virtual std::int32_t Configure(const GeneratorRange& range, void* reserved) = 0;
};

class IChoraleFactory : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "chorale::IChoraleFactory";
    // Slot 0: negative on failure; on success `outContext` holds the new context.
    virtual std::int32_t CreateRenderContext(const AudioRenderContextParameters& parameters,
                                             InterfaceRef<IAudioRenderContext>& outContext) = 0;
    // Slot 1: a generator of the mix of `trackGroup`, for the sequence model's
    // IAudioRenderable::CreateAudioGenerator. Negative on failure.
    virtual std::int32_t CreateAudioGenerator(const InterfaceRef<spindle::ITrackGroup>& trackGroup,
                                              const InterfaceRef<IAudioRenderContext>& context,
                                              InterfaceRef<IAudioGenerator>& outGenerator) = 0;
};

struct ChoraleFactory {
    // The factory object; query it for "chorale::IChoraleFactory".
    static InterfaceRef<hubkit::classref::UnknownBase> CreateClassRef();
};

// Audio filters of a generator: set up before its first render, torn down after its last.
void InitializeAudioFilters(InterfaceRef<IAudioGenerator>& generator);
void ShutdownAudioFilters(InterfaceRef<IAudioGenerator>& generator);

// A crossfade between the audio before a cut (outgoing) and after it (incoming).
class IAudioTransition : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "chorale::IAudioTransition";
    // Slot 0: the two gains at `position`, 0 at the transition's start and 1 at its end.
    virtual void GetGains(std::uint64_t reserved, float position, float& outgoingGain, float& incomingGain) const = 0;
    // Slot 1: the object model's self-reference.
    virtual InterfaceRef<hubkit::classref::UnknownBase> SelfReference() = 0;
};

} // namespace chorale
