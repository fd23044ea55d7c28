// A transition track item. Made unplaced by TrackItemFactory::CreateTransitionTrackItem; the
// add-transition action places it on a track at a cut, which fixes its start:
//     start = cut - duration * alignment (truncated to ticks), end = start + duration.
// The clips around the cut keep their times; renderers read their sources past the cut.
#pragma once

#include <cstdint>

#include "IClipItem.h"

namespace spindle {

class TransitionItem : public ITrackItem, public ITransitionItem {
public:
    static constexpr std::string_view kInterfaceName = "spindle::TransitionItem";

    TransitionItem(InterfaceRef<ITransition> transition, TickTime duration, float alignment,
                   InterfaceRef<IComponent> component);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // ITrackItem. Before placement the owner id is 0 and the item is not editable.
    std::int32_t IsEditable() const override;
    OwnerId GetOwnerId() const override;
    TickTime GetDuration() const override;
    TickTime GetStartTime() const override;
    MediaType GetMediaType() const override;
    bool IsTransition() const override;
    TickTime GetEndTime() const override;

    // ITransitionItem
    InterfaceRef<ITransition> GetTransition() const override;
    TickTime GetCutTime() const override;

    float GetAlignment() const noexcept { return alignment; }
    bool IsPlaced() const noexcept { return placed; }
    void Place(OwnerId owner, MediaType type, const TickTime& cut);
    // Moves the item with the clips of a ripple move.
    void Shift(const TickTime& offset) noexcept;

private:
    InterfaceRef<ITransition> transition;
    InterfaceRef<IComponent> component;
    TickTime duration;
    float alignment;
    // Part of the duration before the cut.
    TickTime lead;
    bool placed = false;
    OwnerId ownerId;
    MediaType mediaType = 0;
    TickTime cutTime;
};

} // namespace spindle
