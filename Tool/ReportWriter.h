// The carve report (`kerfix carve --report out.html`): one self-contained HTML page, drawn as
// inline SVG, with nothing fetched from elsewhere:
//   - the action curve over the sequence before the carve, with a line at every video cut
//     (removals red, insertions blue), the span of each cut's dissolve, and the still
//     stretches that kept no cut (action below 1.5 for at least the shortest still);
//   - the audio cuts on a lane of their own, coloured by how alike the audio on both sides
//     was (red 0 to green 1);
//   - a summary table: durations, frames removed and inserted, cuts, transitions, the
//     longest run without a cut, cuts per minute;
//   - pictures before and after at a few cuts (PNG data URIs).
#pragma once

#include <string>
#include <vector>

#include "ThumbnailRenderer.h"
#include "CarveMap.h"

namespace KerfixTool {

class ReportWriter {
public:
    // One cut shown in pictures: the sequence before the carve at the slice the cut took
    // out (or repeated), and after the carve where that slice was.
    struct CutPictures {
        Kerfix::CarveCut cut;
        tessera::TickTime beforeTime;
        tessera::TickTime afterTime;
        ThumbnailRenderer::Picture before;
        ThumbnailRenderer::Picture after;
    };

    struct Contents {
        std::string input;
        std::string output;
        tessera::TickTime targetDuration;
        tessera::TickTime shortestStill;
        bool keepStills = false;
        // One value per analysis frame; FLT_MAX marks a frame that could not be measured.
        std::vector<float> actionCurve;
        tessera::FrameRate analysisRate;
        std::vector<CutPictures> pictures;
    };

    ReportWriter(Contents contents, const CarveMap& map);

    // Which video cuts to show in pictures: up to `count`, spread over the span.
    static std::vector<Kerfix::CarveCut> CutsToPicture(const CarveMap& map, std::size_t count);

    std::string Write() const;

private:
    std::string Summary() const;
    std::string CurveChart() const;
    std::string AudioChart() const;
    std::string Pictures() const;
    // Horizontal position of a time before the carve, in the charts' coordinates.
    double X(const tessera::TickTime& time) const;

    Contents contents;
    const CarveMap& map;
};

} // namespace KerfixTool
