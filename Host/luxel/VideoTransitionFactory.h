// The host's video transitions, made by their effects' match names. It knows one effect,
// "Vo.Orsk Cross Dissolve New" ("Cross Dissolve").
#pragma once

#include <luxel.h>

namespace luxel {

class VideoTransitionFactory final : public IVideoTransitionFactory {
public:
    static constexpr std::string_view kInterfaceName = "luxel::VideoTransitionFactory";

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // A luxel::VideoEffect; empty for a match name the host does not know.
    InterfaceRef<hubkit::classref::UnknownBase> CreateByMatchName(
        const hubkit::utility::ImmutableString& matchName) override;
    // A luxel::VideoTransition of `effect`; empty when `effect` is not one of this factory's.
    InterfaceRef<hubkit::classref::UnknownBase> CreateTransition(
        const InterfaceRef<hubkit::classref::UnknownBase>& effect) override;
};

} // namespace luxel
