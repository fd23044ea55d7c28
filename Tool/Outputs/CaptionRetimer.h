// Moves captions through a time map. Every cue keeps its place in the order and its text:
//   - its start and end go where the map sends them, so nothing ever starts later than the map
//     says;
//   - a cue whose start and end now meet (it sat in a removed slice) lasts one frame (`shortest`)
//     or, when shorter before, as long as it lasted; it grows only up to the next cue's start,
//     and shows alongside the next one where that starts at the same time;
//   - cues that overlapped still overlap, cues that met still meet.
// Cues past the input's end would land past the output's; EndBy ends them with it.
#pragma once

#include <functional>
#include <string>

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

    // Ends retimed captions by `end`, the output's end: a cue that starts there or later is
    // left out, one that runs past it is cut short. Answers what that did, as a note ("2 cues
    // past the input's end are left out, 1 is cut short at the output's end"), or nothing.
    static std::string EndBy(CaptionFile& captions, const tessera::TickTime& end);
    static std::string EndBy(std::vector<media::SubtitleEvent>& events, const tessera::TickTime& end);

private:
    // Anything with a start and an end, in place.
    template <typename Timed>
    static void RetimeAll(std::vector<Timed>& items, const Map& map, const tessera::TickTime& shortest);
    template <typename Timed>
    static std::string EndAllBy(std::vector<Timed>& items, const tessera::TickTime& end);
};

} // namespace KerfixTool
