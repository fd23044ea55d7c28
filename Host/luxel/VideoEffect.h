// A video effect the host offers, known by its match name; transitions are made from it.
#pragma once

#include <luxel.h>

namespace luxel {

class VideoEffect final : public hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "luxel::VideoEffect";

    VideoEffect(hubkit::utility::ImmutableString matchName, hubkit::utility::ImmutableString displayName);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    const hubkit::utility::ImmutableString& GetMatchName() const noexcept { return matchName; }
    const hubkit::utility::ImmutableString& GetDisplayName() const noexcept { return displayName; }

private:
    hubkit::utility::ImmutableString matchName;
    hubkit::utility::ImmutableString displayName;
};

} // namespace luxel
