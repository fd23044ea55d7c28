// Moves captions through a time map. Every cue keeps its place in the order and its text:
//   - its start and end go where the map sends them;
//   - a cue never starts before the one before it ends, unless the two overlapped already;
//   - a cue lasts at least `shortest` (one frame), so one that sat in a removed slice, whose
//     start and end now meet, still shows; what follows it moves along as far as needed.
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
