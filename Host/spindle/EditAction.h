// An edit made by a sequence's editor: it does nothing until that sequence's executor runs it.
#pragma once

#include <cstdint>
#include <functional>

#include <spindle.h>

namespace spindle {

class Sequence;

class EditAction : public IAction {
public:
    static constexpr std::string_view kInterfaceName = "spindle::EditAction";

    using Edit = std::function<std::int64_t(Sequence&)>;
    // `owner` is the id of the sequence whose executor may run `edit`.
    EditAction(std::string_view name, OwnerId owner, Edit edit);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    hubkit::utility::ImmutableString GetName() const override;

    OwnerId GetOwner() const noexcept { return owner; }
    // 0 or a negative code of the sequence.
    std::int64_t Run(Sequence& sequence) const;

private:
    hubkit::utility::ImmutableString name;
    OwnerId owner;
    Edit edit;
};

} // namespace spindle
