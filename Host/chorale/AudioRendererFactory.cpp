/*
 * Makes render contexts and the audio generators that use them, reporting refusals through result
 * codes. A context comes first, since making a generator takes the sample frame limit from one.
 * The output reference is assigned only on success, so a refused call leaves it as it was.
 */
#include "AudioRendererFactory.h"

#include "AudioRenderContext.h"
#include "TrackMixGenerator.h"

namespace chorale {

InterfaceRef<hubkit::classref::UnknownBase> ChoraleFactory::CreateClassRef()
{
    return hubkit::classref::CreateObjectRef<IChoraleFactory, AudioRendererFactory>();
}

hubkit::utility::ImmutableString AudioRendererFactory::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<AudioRendererFactory>();
}

void* AudioRendererFactory::QueryInterface(std::string_view qualifiedName)
{
    return hubkit::classref::QueryAmong(qualifiedName, {{kInterfaceName, this},
                                                        {IChoraleFactory::kInterfaceName,
                                                         static_cast<IChoraleFactory*>(this)}});
}

std::int32_t AudioRendererFactory::CreateRenderContext(const AudioRenderContextParameters& parameters,
                                                       InterfaceRef<IAudioRenderContext>& outContext)
{
    // Refused here because this number later becomes the limit of each generator made with the
    // context.
    if (parameters.GetMaxSampleFrames() == 0) return kResultInvalidArgument;
    outContext = hubkit::classref::CreateObjectRef<IAudioRenderContext, AudioRenderContext>(parameters);
    return 0;
}

std::int32_t AudioRendererFactory::CreateAudioGenerator(const InterfaceRef<spindle::ITrackGroup>& trackGroup,
                                                        const InterfaceRef<IAudioRenderContext>& context,
                                                        InterfaceRef<IAudioGenerator>& outGenerator)
{
    // The null tests stand first because the last test calls through the group.
    if (!trackGroup || !context || trackGroup->GetMediaType() != spindle::kMediaType_Audio)
        return kResultInvalidArgument;
    const InterfaceRef<spindle::IAudioRenderable> renderable =
        hubkit::classref::QueryInterfaceRef<spindle::IAudioRenderable>(trackGroup);
    if (!renderable) return kResultInvalidArgument;
    // The generator receives the limit as a number and not the context itself, while the sample
    // rate comes from the group.
    outGenerator = hubkit::classref::CreateObjectRef<IAudioGenerator, TrackMixGenerator>(
        trackGroup, renderable->GetSampleRate(), context->GetParameters().GetMaxSampleFrames());
    return 0;
}

} // namespace chorale
