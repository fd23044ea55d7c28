// Items chosen for an edit, in the order added.
#pragma once

#include <cstdint>

#include <spindle.h>

namespace spindle {

class TrackItemSelection : public ITrackItemSelection {
public:
    static constexpr std::string_view kInterfaceName = "spindle::TrackItemSelection";

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // `flags` is not looked at; an empty item is not added.
    void Add(const InterfaceRef<ITrackItem>& item, std::int32_t flags) override;
    std::uint32_t GetCount() const override;
    InterfaceRef<ITrackItem> GetItem(std::uint32_t index) const override;

private:
    hubkit::allocator::Vector<InterfaceRef<ITrackItem>> items;
};

} // namespace spindle
