// The time transform of a timeline from which ranges were removed and into which ranges were
// inserted, all given in times of the timeline before the change. Both directions are binary
// searches over sorted ranges with prefix sums of their durations, O(log n) per call; times asked
// for in order (as exporters and editors ask) cost O(1), as each search first tries where the
// last one ended. Safe to call from several threads at once.
//
//   TransformTime(old) = old - (removed time before old) + (inserted time at or before old).
//   A time inside a removed range counts only the part of the range before it, so the whole
//   range maps to where its start goes. An insertion at p pushes old p itself to after the
//   inserted stretch.
//   InverseTransformTime(new) = the old time whose content plays at new: inside an inserted
//   stretch the insertion point; at the new position of a removed range the end of that range
//   (what follows the hole).
//
// Going back is the same computation with the roles swapped: in new times the inserted
// stretches are ranges that collapse to a point, and the removed ranges are points where time
// jumps ahead. Overlapping removed ranges count once; insertions at one point add up; ranges
// without a positive duration change nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include <spindle.h>

namespace spindle {

class GapTimeTransform : public plinth::ITimeTransform {
public:
    static constexpr std::string_view kInterfaceName = "spindle::GapTimeTransform";

    explicit GapTimeTransform(const TimeRangeList& ranges);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    TickTime TransformTime(const TickTime& oldTime) const override;
    TickTime InverseTransformTime(const TickTime& newTime) const override;

    // Ranges that collapse (each to its start), sorted, not overlapping, and points where
    // time jumps ahead, sorted, distinct; each with prefix sums of the durations before it.
    struct Table {
        hubkit::allocator::Vector<std::int64_t> starts;
        hubkit::allocator::Vector<std::int64_t> durations;
        // prefix[i]: sum of durations[0 .. i); one entry more than starts.
        hubkit::allocator::Vector<std::int64_t> prefix = hubkit::allocator::Vector<std::int64_t>(1, 0);
        // Where the last search ended, from any thread: only ever a guess that is checked.
        mutable std::atomic<std::size_t> hint = 0;
    };

private:
    // time - (collapsed part before time) + (jumps at or before time).
    static std::int64_t Map(std::int64_t time, const Table& collapsing, const Table& jumping);

    Table removed;      // old times, collapsing
    Table insertions;   // old times, jumping
    Table inserted;     // new times, collapsing
    Table removals;     // new times, jumping
};

} // namespace spindle
