// The carve's cuts as an editor reviews them (and undoes one): each with where it was in the
// source and where it is in the record (the carved programme), as times and as timecode on
// the source's clock, its kind, the length of the slice, the action value it was chosen by and
// the sound's alignment score. Written as markers on the timelines (the picture's cuts, or the
// sound's without a picture) and as a CSV file (--cuts), one row a cut.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Kerfix/ICarveDetails.h>

#include "timeline/Timeline.h"

namespace KerfixTool {

class CutList {
public:
    struct Clock {
        // The sequence's frame rate and start, and the timecode its start reads.
        tessera::FrameRate frameRate;
        tessera::TickTime start;
        std::int64_t timecodeStart = 0;
        bool dropFrame = false;
    };
    // `record` maps a time of the sequence before the carve to where it plays after it.
    CutList(Clock clock, std::vector<Kerfix::CarveCut> pictureCuts, std::vector<Kerfix::CarveCut> soundCuts,
            std::function<tessera::TickTime(const tessera::TickTime&)> record);

    // From the start of the carved timeline, in time order.
    std::vector<timeline::Timeline::Marker> Markers() const;
    // track,source_timecode,record_timecode,source_seconds,record_seconds,kind,length_seconds,
    // transition_seconds,action,score
    std::string Csv() const;

    // "remove", "remove with transition", "insert", "insert with transition".
    static std::string KindName(std::uint32_t kind);

private:
    struct Row {
        bool picture = true;
        Kerfix::CarveCut cut;
        tessera::TickTime source; // from the sequence's start
        tessera::TickTime record;
    };
    void AddRows(const std::vector<Kerfix::CarveCut>& cuts, bool picture);

    Clock clock;
    std::function<tessera::TickTime(const tessera::TickTime&)> record;
    std::vector<Row> rows;
};

} // namespace KerfixTool
