// "Dynamic Fade": the crossfade placed at every aligned audio cut. Its law blends a
// constant-gain (linear) fade and a constant-power (sine/cosine) fade by one weight, the
// similarity score of the audio on both sides of the cut: audio that matches well fades
// linearly, audio that does not fades at constant power. Immutable, so any thread may use it.
#pragma once

#include <chorale.h>
#include <spindle.h>

namespace Kerfix {

class ConstantGainConstantPowerMixingAudioTransition : public chorale::IAudioTransition,
                                                       public spindle::ITransition,
                                                       public spindle::IAudioTransition {
public:
    // 1 gives the constant-gain law, 0 the constant-power law; other values blend or extrapolate.
    explicit ConstantGainConstantPowerMixingAudioTransition(float constantGainWeight);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // chorale::IAudioTransition. `position` runs from 0 at the transition's start to 1 at its
    // end and is not clamped.
    void GetGains(std::uint64_t reserved, float position, float& outgoingGain, float& incomingGain) const override;
    hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference() override;

    // spindle::ITransition
    hubkit::utility::Guid GetMediaType() const override;
    hubkit::string::UTF16String GetDisplayNameText() const override;
    hubkit::utility::ImmutableString GetDisplayName() const override;
    hubkit::utility::ImmutableString GetMatchName() const override;
    hubkit::classref::InterfaceRef<spindle::ITransition> Clone() const override;

    // spindle::IAudioTransition
    spindle::AudioTransitionDescriptor GetDescriptor() const override;
    bool GetFlag() const override;

private:
    float constantGainWeight;
};

// A registered "Dynamic Fade" with the weight `constantGainWeight`.
hubkit::classref::InterfaceRef<chorale::IAudioTransition> CreateDynamicFade(float constantGainWeight);

} // namespace Kerfix
