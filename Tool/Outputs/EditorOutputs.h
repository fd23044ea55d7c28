// What `kerfix carve` writes for editors besides the carved media: the carved timeline in
// interchange formats (--timeline, repeatable), the time map (--map), the captions retimed
// through it (--captions, written beside the output as OUTPUT's name with the captions'
// extension) and the report (--report). Every path is checked before the carve starts, so
// that a long carve does not end in a refusal; the files are written to temporaries, which the
// caller names with the run's other outputs, all or none. The timelines mark each cut, and the
// cut list (--cuts) lists them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <Kerfix/CarveRequest.h>
#include <Kerfix/ICarveDetails.h>

#include "CaptionFile.h"
#include "CarveInput.h"
#include "CarveMap.h"
#include "OutputFile.h"

namespace KerfixTool {

struct EditorOutputOptions {
    std::vector<std::string> timelines;
    std::string map;
    std::string captions;
    std::string report;
    // The cut list, as CSV.
    std::string cuts;
};

class EditorOutputs {
public:
    // `mediaOutput` is the carve's -o (may be empty); `force` allows replacing files.
    EditorOutputs(EditorOutputOptions options, std::string input, std::string mediaOutput, bool force);

    // Checks every path and reads the captions. Raises ToolError.
    void Check();

    // Once the input is open and before the carve: whether each timeline's format can hold a
    // programme of `programme` at `frameRate`, and the input's media. Raises ToolError for one
    // that cannot; returns a note ("PATH: ...") for each that approximates the rate.
    std::vector<std::string> CheckRates(const CarveInput& source, const tessera::FrameRate& frameRate,
                                        const tessera::TickTime& programme) const;

    // The retimed captions' path: beside the media output, else beside the first timeline.
    std::string CaptionsPath() const;

    // Every path that Write writes, in its order.
    std::vector<std::string> Paths() const;

    // Writes everything asked for to temporaries, mapping times through the carve's `timeMap`
    // (as `details` hand it out); returns them, uncommitted, in the order above: timelines, map,
    // captions, report, cut list. The report draws the carve's sync, with the bound it was held
    // to, if any. Adds to `notes` what the outputs left out or changed ("PATH: ..."). Raises
    // ToolError.
    std::vector<OutputFile> Write(const CarveInput& input,
                                   const hubkit::classref::InterfaceRef<spindle::ISequence>& carved,
                                   const Kerfix::ICarveDetails& details,
                                   const Kerfix::CarveTimeMap& timeMap,
                                   const Kerfix::CarveRequest& request,
                                   const tessera::TickTime& originalDuration,
                                   std::vector<std::string>& notes) const;

private:
    // The report page's text.
    std::string Report(const CarveInput& source, const hubkit::classref::InterfaceRef<spindle::ISequence>& carved,
                       const Kerfix::ICarveDetails& details, const CarveMap& map,
                       const Kerfix::CarveRequest& request) const;
    void CheckNewFile(const std::string& path, const std::string& what) const;

    EditorOutputOptions options;
    std::string input;
    std::string mediaOutput;
    bool force = false;
    std::optional<CaptionFile> captions;
    // The run's time, for the report, is counted from here (made as the carve starts).
    std::chrono::steady_clock::time_point started;
};

} // namespace KerfixTool
