#include "CaptionRetimer.h"

#include <algorithm>

namespace KerfixTool {

using tessera::TickTime;

std::vector<CaptionRetimer::Span> CaptionRetimer::Retime(const std::vector<Span>& spans, const Map& map,
                                                         const TickTime& shortest)
{
    std::vector<Span> retimed(spans.size());
    // The latest end so far, before and after the retiming.
    TickTime originalEnd;
    TickTime retimedEnd;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span& original = spans[i];
        Span& span = retimed[i];
        const bool overlapped = i > 0 && original.start < originalEnd;
        span.start = map(original.start);
        if (i > 0 && !overlapped) span.start = std::max(span.start, retimedEnd);
        span.end = std::max(map(std::max(original.end, original.start)), span.start + shortest);
        originalEnd = i == 0 ? original.end : std::max(originalEnd, original.end);
        retimedEnd = i == 0 ? span.end : std::max(retimedEnd, span.end);
    }
    return retimed;
}

CaptionFile CaptionRetimer::Retime(const CaptionFile& captions, const Map& map, const TickTime& shortest)
{
    std::vector<Span> spans;
    for (const CaptionFile::Cue& cue : captions.cues) spans.push_back({cue.start, cue.end});
    const std::vector<Span> retimed = Retime(spans, map, shortest);
    CaptionFile result = captions;
    for (std::size_t i = 0; i < retimed.size(); ++i) {
        result.cues[i].start = retimed[i].start;
        result.cues[i].end = retimed[i].end;
    }
    return result;
}

void CaptionRetimer::Retime(std::vector<media::SubtitleEvent>& events, const Map& map, const TickTime& shortest)
{
    std::vector<Span> spans;
    for (const media::SubtitleEvent& event : events) spans.push_back({event.start, event.end});
    const std::vector<Span> retimed = Retime(spans, map, shortest);
    for (std::size_t i = 0; i < retimed.size(); ++i) {
        events[i].start = retimed[i].start;
        events[i].end = retimed[i].end;
    }
}

} // namespace KerfixTool
