// Moves captions through a time map. Every cue keeps its place in the order and its text:
//   - its start and end go where the map sends them, so nothing ever starts later than the map
//     says;
//   - a cue whose start and end now meet (it sat in a removed slice) lasts one frame (`shortest`)
//     or, when shorter before, as long as it lasted; it grows only up to the next cue's start,
//     and shows alongside the next one where that starts at the same time;
//   - cues that overlapped still overlap, cues that met still meet.
#pragma once

#include <functional>

#include "CaptionFile.h"
#include "media/SubtitleTrack.h"

namespace KerfixTool {

class CaptionRetimer {
public:
    using Map = std::function<tessera::TickTime(const tessera::TickTime&)>;

    static CaptionFile Retime(const CaptionFile& captions, const Map& map, const tessera::TickTime& shortest);
    // The same for the events of a subtitle stream, in order of their start.
    static void Retime(std::vector<media::SubtitleEvent>& events, const Map& map, const tessera::TickTime& shortest);
    // The same for a file's chapters, in order of their start: chapters that met still meet.
    static void Retime(std::vector<media::Chapter>& chapters, const Map& map, const tessera::TickTime& shortest);

private:
    // Anything with a start and an end, in place.
    template <typename Timed>
    static void RetimeAll(std::vector<Timed>& items, const Map& map, const tessera::TickTime& shortest);
};

} // namespace KerfixTool
