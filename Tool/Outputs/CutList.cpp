#include "CutList.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "TimeText.h"

namespace KerfixTool {

using tessera::TickTime;

namespace {

std::string Decimal(double value, const char* format)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

CutList::CutList(Clock clock, std::vector<Kerfix::CarveCut> pictureCuts, std::vector<Kerfix::CarveCut> soundCuts,
                 std::function<TickTime(const TickTime&)> record)
    : clock(clock), record(std::move(record))
{
    AddRows(pictureCuts, true);
    AddRows(soundCuts, false);
    // The picture's cuts, then the sound's, each in time order (the optimizer gives them in
    // the order it chose them).
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.picture != b.picture ? a.picture : a.source < b.source;
    });
}

void CutList::AddRows(const std::vector<Kerfix::CarveCut>& cuts, bool picture)
{
    for (const Kerfix::CarveCut& cut : cuts) {
        // A removal takes away the slice that ends at the cut, which then joins what was on
        // either side; an insertion repeats the slice from the cut, which now starts it.
        const TickTime mapped = record(cut.time);
        const TickTime recorded = cut.Inserts() ? mapped - cut.duration : mapped;
        rows.push_back(Row{picture, cut, cut.time - clock.start, recorded - clock.start});
    }
}

std::string CutList::KindName(std::uint32_t kind)
{
    return std::string(Kerfix::IsInsertion(kind) ? "insert" : "remove") +
           (Kerfix::HasTransition(kind) ? " with transition" : "");
}

std::vector<timeline::Timeline::Marker> CutList::Markers() const
{
    bool anyPicture = false;
    for (const Row& row : rows) anyPicture = anyPicture || row.picture;
    std::vector<timeline::Timeline::Marker> markers;
    for (const Row& row : rows) {
        if (row.picture != anyPicture) continue;
        const std::string action = row.cut.action == FLT_MAX ? "-" : Decimal(row.cut.action, "%.3f");
        // A picture's cut was chosen by its action, a sound's by how alike its two sides are.
        const std::string chosenBy = row.picture ? ", action " + action : ", score " + Decimal(row.cut.score, "%.3f");
        markers.push_back({row.record, KindName(row.cut.kind) + chosenBy,
                           "kerfix cut at source " +
                               Timecode(row.source, clock.frameRate, clock.timecodeStart, clock.dropFrame) + ", " +
                               Decimal(row.cut.duration.ToSeconds(), "%.6f") + " s, action " + action});
    }
    return markers;
}

std::string CutList::Csv() const
{
    std::string text = "track,source_timecode,record_timecode,source_seconds,record_seconds,kind,length_seconds,"
                       "transition_seconds,action,score\n";
    for (const Row& row : rows) {
        text += std::string(row.picture ? "picture" : "sound") + "," +
                Timecode(row.source, clock.frameRate, clock.timecodeStart, clock.dropFrame) + "," +
                Timecode(row.record, clock.frameRate, clock.timecodeStart, clock.dropFrame) + "," +
                Decimal(row.source.ToSeconds(), "%.6f") + "," + Decimal(row.record.ToSeconds(), "%.6f") + "," +
                KindName(row.cut.kind) + "," + Decimal(row.cut.duration.ToSeconds(), "%.6f") + "," +
                Decimal(row.cut.transitionDuration.ToSeconds(), "%.6f") + "," +
                (row.cut.action == FLT_MAX ? std::string() : Decimal(row.cut.action, "%.6g")) + "," +
                Decimal(row.cut.score, "%.6g") + "\n";
    }
    return text;
}

} // namespace KerfixTool
