// A transition that is only placed, never rendered: tests and benchmarks of the sequence
// model need an object answering "spindle::ITransition", nothing more.
#pragma once

#include <spindle.h>

namespace KerfixTest {

// Stateless: the queries answer with constants or empty names, and only the interface lookup and
// the media type carry information.
class StubTransition : public spindle::ITransition {
public:
    static constexpr std::string_view kInterfaceName = "KerfixTest::StubTransition";

    static hubkit::classref::InterfaceRef<spindle::ITransition> Create()
    {
        return hubkit::classref::CreateObjectRef<spindle::ITransition, StubTransition>();
    }

    hubkit::utility::ImmutableString GetUnknownTypeName() const override
    {
        return hubkit::classref::TypeNameOf<StubTransition>();
    }
    void* QueryInterface(std::string_view name) override
    {
        // The result travels as a void pointer, so each entry must already hold the address that
        // fits its name. The cast picks the ITransition base of this object, which need not be at
        // the same address as the object itself.
        return hubkit::classref::QueryAmong(
            name, {{kInterfaceName, this}, {spindle::ITransition::kInterfaceName, static_cast<spindle::ITransition*>(this)}});
    }
    hubkit::utility::Guid GetMediaType() const override { return plinth::kMediaType_Video; }
    hubkit::string::UTF16String GetDisplayNameText() const override { return {}; }
    hubkit::utility::ImmutableString GetDisplayName() const override { return {}; }
    hubkit::utility::ImmutableString GetMatchName() const override { return {}; }
    // There is no state to copy, so a new stub serves as the clone.
    hubkit::classref::InterfaceRef<spindle::ITransition> Clone() const override { return Create(); }
};

} // namespace KerfixTest
