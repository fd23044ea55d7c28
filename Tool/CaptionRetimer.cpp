#include "CaptionRetimer.h"

#include <algorithm>

namespace KerfixTool {

using tessera::TickTime;

CaptionFile CaptionRetimer::Retime(const CaptionFile& captions, const Map& map, const TickTime& shortest)
{
    CaptionFile retimed = captions;
    // The latest end so far, before and after the retiming.
    TickTime originalEnd;
    TickTime retimedEnd;
    for (std::size_t i = 0; i < retimed.cues.size(); ++i) {
        const CaptionFile::Cue& original = captions.cues[i];
        CaptionFile::Cue& cue = retimed.cues[i];
        const bool overlapped = i > 0 && original.start < originalEnd;
        cue.start = map(original.start);
        if (i > 0 && !overlapped) cue.start = std::max(cue.start, retimedEnd);
        cue.end = std::max(map(std::max(original.end, original.start)), cue.start + shortest);
        originalEnd = i == 0 ? original.end : std::max(originalEnd, original.end);
        retimedEnd = i == 0 ? cue.end : std::max(retimedEnd, cue.end);
    }
    return retimed;
}

} // namespace KerfixTool
