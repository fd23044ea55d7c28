/*
 * Wraps the host's audio generator for one track group, so that a caller can ask for sound by
 * sample frame and count. The constructor reads the group's rate and channel count, has the group
 * make its generator within an export context, and initialises the filters; the destructor shuts
 * them down. Render reuses the caller's buffer from call to call.
 */
#include "AudioMixRenderer.h"

#include <stdexcept>
#include <string>

namespace exporting {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;

AudioMixRenderer::AudioMixRenderer(const InterfaceRef<spindle::ITrackGroup>& tracks)
{
    InterfaceRef<spindle::IAudioRenderable> renderable = QueryInterfaceRef<spindle::IAudioRenderable>(tracks);
    sampleRate = renderable->GetSampleRate();
    channelCount = static_cast<std::uint32_t>(renderable->GetChannelCount());

    InterfaceRef<chorale::IChoraleFactory> factory =
        QueryInterfaceRef<chorale::IChoraleFactory>(chorale::ChoraleFactory::CreateClassRef());
    chorale::AudioRenderContextParameters parameters(chorale::RenderMode::Export);
    // The largest request is one minute of sound: 2880000 frames at 48000 a second. Render's count
    // has to stay within it.
    parameters.SetMaxSampleFrames(static_cast<std::uint32_t>(sampleRate.GetFramesPerSecond() * 60));
    InterfaceRef<chorale::IAudioRenderContext> context;
    std::int32_t result = factory->CreateRenderContext(parameters, context);
    spindle::AudioGeneratorOptions options;
    if (result >= 0)
        result = renderable->CreateAudioGenerator(factory, context, generator, spindle::ProxyUtils::GetProxyFlag(), options);
    // A throw here leaves the constructor before the filters are initialised; the destructor then
    // does not run, so nothing is shut down that was not set up.
    if (result < 0 || !generator)
        throw std::runtime_error("the host could not make an audio generator (code " + std::to_string(result) + ")");
    context->Prepare();
    chorale::InitializeAudioFilters(generator);
}

AudioMixRenderer::~AudioMixRenderer()
{
    chorale::ShutdownAudioFilters(generator);
}

void AudioMixRenderer::Render(std::int64_t first, std::uint32_t count, sonika::AudioBuffer& buffer)
{
    // With counts of 1601, 1602 and 1601 the third call keeps the buffer of the second, and the
    // next line only sets its length.
    if (buffer.GetCapacity() < count || buffer.GetNumChannels() != channelCount) buffer.Init(channelCount, count);
    buffer.SetNumSampleFrames(count);
    generator->RenderAudio(tessera::TickTime(first, sampleRate), buffer, nullptr);
}

} // namespace exporting
