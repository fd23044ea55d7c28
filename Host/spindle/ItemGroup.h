// Linked clips (a clip's video and audio), which edits treat as one until the group action
// unlinks them. Splitting a member at a time puts its right piece in the group's split group
// for that time, which the right pieces of the other members split there join as well: after
// every linked track is cut at t, the pieces before t stay linked, and so do those after it.
#pragma once

#include <cstdint>
#include <utility>

#include <spindle.h>

namespace spindle {

class ItemGroup : public IItemGroup {
public:
    static constexpr std::string_view kInterfaceName = "spindle::ItemGroup";

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // IItemGroup
    std::uint32_t GetItemCount() const override;
    InterfaceRef<ITrackItem> GetItem(std::uint32_t index) const override;

    void Add(InterfaceRef<ITrackItem> item);
    // Drops every member and split group: the group no longer links anything.
    void Dissolve();
    // The group that right pieces of members split at `time` join; made on first use.
    InterfaceRef<ItemGroup> SplitGroupAt(const TickTime& time);

private:
    hubkit::allocator::Vector<InterfaceRef<ITrackItem>> items;
    hubkit::allocator::Vector<std::pair<TickTime, InterfaceRef<ItemGroup>>> splitGroups;
};

} // namespace spindle
