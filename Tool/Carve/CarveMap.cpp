/*
 * Builds the time map of a carve from slices kept elsewhere. FromRanges lists the removed and
 * inserted slices for the host's transform, then hands the slices and cuts to the constructor, so
 * Map and the accessors draw on the same data.
 */
#include "CarveMap.h"

#include <spindle.h>

namespace KerfixTool {

CarveMap::CarveMap(Settings settings, Kerfix::CarveTimeMap map) : settings(settings), map(std::move(map)) {}

CarveMap CarveMap::FromRanges(const Settings& settings, std::vector<Range> removed, std::vector<Range> inserted,
                              std::vector<Kerfix::CarveCut> videoCuts, std::vector<Kerfix::CarveCut> audioCuts)
{
    spindle::TimeRangeList ranges;
    for (Range& range : removed) {
        // Set here whatever the caller passed, so the flag agrees with the list the slice is in.
        range.inserted = false;
        ranges.emplace_back(spindle::TimeRangeType::Removed,
                            tessera::TimeRange::CreateUsingDuration(range.start, range.duration));
    }
    for (Range& range : inserted) {
        range.inserted = true;
        ranges.emplace_back(spindle::TimeRangeType::Inserted,
                            tessera::TimeRange::CreateUsingDuration(range.start, range.duration));
    }
    return CarveMap(settings, Kerfix::CarveTimeMap{spindle::GapInsertionTimeTransform::Create(ranges), std::move(removed),
                                                   std::move(inserted), std::move(videoCuts), std::move(audioCuts)});
}

} // namespace KerfixTool
