// The crossfade a timeline's audio dissolves play as: constant power (sine and cosine gains),
// the editors' default for a cut within one recording. Immutable, so any thread may use it.
#pragma once

#include <chorale.h>
#include <spindle.h>

namespace chorale {

class AudioCrossfade final : public IAudioTransition, public spindle::ITransition {
public:
    static constexpr std::string_view kInterfaceName = "chorale::AudioCrossfade";

    // A new crossfade, as the transition the sequence model places.
    static hubkit::classref::InterfaceRef<spindle::ITransition> Create();

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // chorale::IAudioTransition: `position` 0 at the start, 1 at the end.
    void GetGains(std::uint64_t reserved, float position, float& outgoingGain, float& incomingGain) const override;
    hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference() override;

    // spindle::ITransition
    hubkit::utility::Guid GetMediaType() const override;
    hubkit::string::UTF16String GetDisplayNameText() const override;
    hubkit::utility::ImmutableString GetDisplayName() const override;
    hubkit::utility::ImmutableString GetMatchName() const override;
    hubkit::classref::InterfaceRef<spindle::ITransition> Clone() const override;
};

} // namespace chorale
