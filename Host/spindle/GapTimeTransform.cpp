#include "GapTimeTransform.h"

#include <algorithm>
#include <utility>

namespace spindle {

using namespace hubkit::classref;

namespace {

using Span = std::pair<std::int64_t, std::int64_t>; // start, duration

void Append(GapTimeTransform::Table& table, std::int64_t start, std::int64_t duration)
{
    table.starts.push_back(start);
    table.durations.push_back(duration);
    table.prefix.push_back(table.prefix.back() + duration);
}

// Sorts and merges: overlapping or touching ranges become one (`asPoints` false), or
// durations at one point add up (`asPoints` true).
GapTimeTransform::Table BuildTable(hubkit::allocator::Vector<Span> spans, bool asPoints)
{
    std::sort(spans.begin(), spans.end());
    GapTimeTransform::Table table;
    for (const auto& [start, duration] : spans) {
        if (!table.starts.empty()) {
            const std::int64_t lastStart = table.starts.back();
            const std::int64_t lastEnd = lastStart + table.durations.back();
            const bool joins = asPoints ? start == lastStart : start <= lastEnd;
            if (joins) {
                const std::int64_t merged = asPoints ? table.durations.back() + duration
                                                     : std::max(lastEnd, start + duration) - lastStart;
                table.prefix.back() += merged - table.durations.back();
                table.durations.back() = merged;
                continue;
            }
        }
        Append(table, start, duration);
    }
    return table;
}

std::size_t CountAtOrBefore(const hubkit::allocator::Vector<std::int64_t>& starts, std::int64_t time)
{
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), time) - starts.begin());
}

} // namespace

GapTimeTransform::GapTimeTransform(const TimeRangeList& ranges)
{
    hubkit::allocator::Vector<Span> removedSpans;
    hubkit::allocator::Vector<Span> insertionSpans;
    for (const auto& [type, range] : ranges) {
        const std::int64_t duration = range.GetDuration().GetTicks();
        if (duration <= 0) continue;
        (type == TimeRangeType::Removed ? removedSpans : insertionSpans)
            .emplace_back(range.GetStart().GetTicks(), duration);
    }
    removed = BuildTable(std::move(removedSpans), false);
    insertions = BuildTable(std::move(insertionSpans), true);

    // In new times: each insertion is the stretch that starts where the time just before its
    // point went; each removed range is a jump where its start went.
    for (std::size_t i = 0; i < insertions.starts.size(); ++i)
        Append(inserted, Map(insertions.starts[i], removed, insertions) - insertions.durations[i],
               insertions.durations[i]);
    for (std::size_t i = 0; i < removed.starts.size(); ++i)
        Append(removals, Map(removed.starts[i], removed, insertions), removed.durations[i]);
}

hubkit::utility::ImmutableString GapTimeTransform::GetUnknownTypeName() const
{
    return TypeNameOf<GapTimeTransform>();
}

void* GapTimeTransform::QueryInterface(std::string_view qualifiedName)
{
    return QueryAmong(qualifiedName, {{kInterfaceName, static_cast<GapTimeTransform*>(this)},
                                      {plinth::ITimeTransform::kInterfaceName, static_cast<plinth::ITimeTransform*>(this)}});
}

TickTime GapTimeTransform::TransformTime(const TickTime& oldTime) const
{
    return TickTime::FromTicks(Map(oldTime.GetTicks(), removed, insertions));
}

TickTime GapTimeTransform::InverseTransformTime(const TickTime& newTime) const
{
    return TickTime::FromTicks(Map(newTime.GetTicks(), inserted, removals));
}

std::int64_t GapTimeTransform::Map(std::int64_t time, const Table& collapsing, const Table& jumping)
{
    const std::size_t k = CountAtOrBefore(collapsing.starts, time);
    std::int64_t collapsed = collapsing.prefix[k];
    if (k > 0 && time < collapsing.starts[k - 1] + collapsing.durations[k - 1])
        collapsed = collapsing.prefix[k - 1] + (time - collapsing.starts[k - 1]);
    return time - collapsed + jumping.prefix[CountAtOrBefore(jumping.starts, time)];
}

InterfaceRef<plinth::ITimeTransform> GapInsertionTimeTransform::Create(const TimeRangeList& ranges)
{
    return CreateObjectRef<plinth::ITimeTransform, GapTimeTransform>(ranges);
}

} // namespace spindle
