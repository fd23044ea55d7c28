// The audio renderer's factory, the object behind ChoraleFactory::CreateClassRef.
#pragma once

#include <chorale.h>

namespace chorale {

class AudioRendererFactory : public IChoraleFactory {
public:
    static constexpr std::string_view kInterfaceName = "chorale::AudioRendererFactory";

    // Results of the factory's operations.
    static constexpr std::int32_t kResultInvalidArgument = -1;

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // kResultInvalidArgument when the parameters allow no sample frame per request.
    std::int32_t CreateRenderContext(const AudioRenderContextParameters& parameters,
                                     InterfaceRef<IAudioRenderContext>& outContext) override;
    // A TrackMixGenerator of the group's tracks at the group's sample rate. kResultInvalidArgument
    // when the group or the context is empty, or the group is not an audio group offering
    // "spindle::IAudioRenderable".
    std::int32_t CreateAudioGenerator(const InterfaceRef<spindle::ITrackGroup>& trackGroup,
                                      const InterfaceRef<IAudioRenderContext>& context,
                                      InterfaceRef<IAudioGenerator>& outGenerator) override;
};

} // namespace chorale
