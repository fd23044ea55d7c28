// A render context: the parameters that generators made with it render under.
#pragma once

#include <chorale.h>

namespace chorale {

class AudioRenderContext : public IAudioRenderContext {
public:
    static constexpr std::string_view kInterfaceName = "chorale::AudioRenderContext";

    explicit AudioRenderContext(const AudioRenderContextParameters& parameters);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    const AudioRenderContextParameters& GetParameters() const override;
    // The reference host keeps nothing per context that needs preparing: always 0.
    std::int32_t Prepare() override;

private:
    AudioRenderContextParameters parameters;
};

} // namespace chorale
