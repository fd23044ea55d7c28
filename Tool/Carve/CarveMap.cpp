#include "CarveMap.h"

#include <spindle.h>

namespace KerfixTool {

using hubkit::classref::InterfaceRef;

CarveMap::CarveMap(Settings settings, InterfaceRef<plinth::ITimeTransform> transform, std::vector<Range> removed,
                   std::vector<Range> inserted, std::vector<Kerfix::CarveCut> videoCuts,
                   std::vector<Kerfix::CarveCut> audioCuts)
    : settings(settings), transform(std::move(transform)), removed(std::move(removed)), inserted(std::move(inserted)),
      videoCuts(std::move(videoCuts)), audioCuts(std::move(audioCuts))
{
}

CarveMap CarveMap::FromCarve(const Settings& settings, InterfaceRef<plinth::ITimeTransform> transform,
                             const Kerfix::ICarveDetails& details)
{
    std::vector<Range> removed;
    std::vector<Range> inserted;
    for (const Kerfix::CarveRange& range : details.GetTimeRanges())
        (range.inserted ? inserted : removed).push_back(Range{range.start, range.duration});
    return CarveMap(settings, std::move(transform), std::move(removed), std::move(inserted), details.GetCutPoints(),
                    settings.hasSound ? details.GetAlignedCutPoints() : std::vector<Kerfix::CarveCut>());
}

CarveMap CarveMap::FromRanges(const Settings& settings, std::vector<Range> removed, std::vector<Range> inserted,
                              std::vector<Kerfix::CarveCut> videoCuts, std::vector<Kerfix::CarveCut> audioCuts)
{
    spindle::TimeRangeList ranges;
    for (const Range& range : removed)
        ranges.emplace_back(spindle::TimeRangeType::Removed,
                            tessera::TimeRange::CreateUsingDuration(range.start, range.duration));
    for (const Range& range : inserted)
        ranges.emplace_back(spindle::TimeRangeType::Inserted,
                            tessera::TimeRange::CreateUsingDuration(range.start, range.duration));
    return CarveMap(settings, spindle::GapInsertionTimeTransform::Create(ranges), std::move(removed),
                    std::move(inserted), std::move(videoCuts), std::move(audioCuts));
}

} // namespace KerfixTool
