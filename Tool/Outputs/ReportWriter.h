// The carve report (`kerfix carve --report out.html`): one self-contained HTML page, with
// nothing fetched from elsewhere, that works from about 800 px wide:
//   - a summary at the top: target, reached, cuts, worst sync, time taken, then the details
//     (frames removed and inserted, the longest run without a cut, cuts per minute ...);
//   - the sequence before the carve as lanes over one time axis, zoomed and panned together
//     (wheel, drag, buttons; a little inline script changes the lanes' view boxes): the action
//     curve with the still stretches that kept no cut, the video cuts as thin ticks coloured by
//     kind with each slice and dissolve drawn as a span (seen when zoomed in), the audio cuts
//     coloured by how alike the audio on both sides was with their crossfades, and, when
//     measured, the sync offset with its bound and the broadcast window;
//   - a table of every cut, video and audio, whose rows link to the cut's place on the lanes
//     (and a click near a cut on a lane shows its row);
//   - pictures before and after at a few cuts (PNG data URIs), each labelled with its times.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CarveMap.h"
#include "ThumbnailRenderer.h"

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

    // How far the sound sits from its picture after the carve, in seconds, sound late positive.
    struct Sync {
        // One value per frame of the carved video.
        std::vector<float> offsets;
        // The most the carve was allowed; none when it was unbounded.
        std::optional<float> bound;
        float worstLead = 0.0f; // the most negative offset
        float worstLag = 0.0f;  // the most positive offset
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
        std::optional<Sync> sync;
        // Wall-clock time of the whole run, when known.
        std::optional<double> secondsTaken;
    };

    ReportWriter(Contents contents, const CarveMap& map);

    // Raises ToolError unless `path` names an HTML page (.html, any case).
    static void CheckName(const std::string& path);

    // Which video cuts to show in pictures: up to `count`, spread over the span.
    static std::vector<Kerfix::CarveCut> CutsToPicture(const CarveMap& map, std::size_t count);

    std::string Write() const;

private:
    // A cut as the report shows it: where it is before and after the carve, and the name
    // the table's links and the lanes' ticks share.
    struct ShownCut {
        Kerfix::CarveCut cut;
        bool video = true;
        tessera::TickTime record;
        std::string id;
    };
    // A point of the sync lane: a time before the carve and the offset of the frame it became.
    struct SyncPoint {
        double seconds = 0;
        float offset = 0;
    };

    std::string Summary() const;
    // One card of the summary: a figure, its name and a line on it.
    static void Card(std::ostream& html, const char* id, const std::string& name, const std::string& value,
                     const std::string& more, bool warn);
    static void SyncCard(std::ostream& html, const Sync& sync);
    std::string Lanes() const;
    std::string CurveLane() const;
    std::string CutLane(bool video) const;
    std::string SyncLane() const;
    std::string CutTable() const;
    std::string Pictures() const;
    std::string Timecode(const tessera::TickTime& time) const;

    Contents contents;
    CarveMap::Settings settings;
    std::vector<ShownCut> cuts; // video cuts first, then audio, each in time order
    std::size_t videoCutCount = 0;
    tessera::TickTime removed;
    tessera::TickTime inserted;
    std::vector<SyncPoint> syncPoints;
};

} // namespace KerfixTool
