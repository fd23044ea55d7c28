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
void BuildTable(hubkit::allocator::Vector<Span> spans, bool asPoints, GapTimeTransform::Table& table)
{
    std::sort(spans.begin(), spans.end());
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
}

// The number of the table's starts at or before `time`: the last answer or the one after it
// when they fit, which they do when times come in order, else a binary search.
std::size_t CountAtOrBefore(const GapTimeTransform::Table& table, std::int64_t time)
{
    const auto& starts = table.starts;
    const auto fits = [&](std::size_t count) {
        return count <= starts.size() && (count == 0 || starts[count - 1] <= time) &&
               (count == starts.size() || time < starts[count]);
    };
    std::size_t count = table.hint.load(std::memory_order_relaxed);
    if (fits(count)) return count;
    if (!fits(++count))
        count = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), time) - starts.begin());
    table.hint.store(count, std::memory_order_relaxed);
    return count;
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
    BuildTable(std::move(removedSpans), false, removed);
    BuildTable(std::move(insertionSpans), true, insertions);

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
    const std::size_t k = CountAtOrBefore(collapsing, time);
    std::int64_t collapsed = collapsing.prefix[k];
    if (k > 0 && time < collapsing.starts[k - 1] + collapsing.durations[k - 1])
        collapsed = collapsing.prefix[k - 1] + (time - collapsing.starts[k - 1]);
    return time - collapsed + jumping.prefix[CountAtOrBefore(jumping, time)];
}

InterfaceRef<plinth::ITimeTransform> GapInsertionTimeTransform::Create(const TimeRangeList& ranges)
{
    return CreateObjectRef<plinth::ITimeTransform, GapTimeTransform>(ranges);
}

} // namespace spindle
