/*
 * Holds a copy of the parameters it is built from and hands that copy out by reference, so the
 * reference lasts as long as the context; a generator's sample frame limit is read from it when
 * the generator is made.
 */
#include "AudioRenderContext.h"

namespace chorale {

AudioRenderContext::AudioRenderContext(const AudioRenderContextParameters& parameters) : parameters(parameters) {}

hubkit::utility::ImmutableString AudioRenderContext::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<AudioRenderContext>();
}

void* AudioRenderContext::QueryInterface(std::string_view qualifiedName)
{
    return hubkit::classref::QueryAmong(qualifiedName, {{kInterfaceName, this},
                                                        {IAudioRenderContext::kInterfaceName,
                                                         static_cast<IAudioRenderContext*>(this)}});
}

const AudioRenderContextParameters& AudioRenderContext::GetParameters() const
{
    return parameters;
}

std::int32_t AudioRenderContext::Prepare()
{
    return 0;
}

} // namespace chorale
