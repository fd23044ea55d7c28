// The analysis of one carve's input kept between runs of the tool: looked up before the carve
// and handed to the processor, so that it skips the video stage, and kept after a carve that
// analysed. Only media files are kept: a timeline's curve depends on every file it references.
// Whatever goes wrong with the cache costs only the time saved, with a note on `notes`.
#pragma once

#include <ostream>
#include <string>

#include <Kerfix/IKerfix.h>

#include "AnalysisCache.h"

namespace KerfixTool {

class KeptAnalysis {
public:
    // `settings` names every choice of the tool's own that changes the curve (the decoding).
    // `enabled` false (--no-cache) neither looks up nor keeps anything.
    KeptAnalysis(std::string input, std::string settings, bool enabled, std::ostream& notes);

    // The identity the analysis of `input` is kept under, for a module whose curves are of
    // `curveVersion` (IActionCurveInput::GetActionCurveVersion).
    static std::string Identify(const std::string& input, const std::string& settings, std::uint32_t curveVersion);

    // Hands the kept curve of the input to `processor` for its next carve when there is one
    // that fits `sequence`; true when it did.
    bool Offer(const hubkit::classref::InterfaceRef<Kerfix::IKerfix>& processor,
               const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);
    // Keeps the curve of the carve `processor` has just made of `sequence` (as Offer saw it,
    // before the carve edited it), unless it was handed one.
    void Keep(const hubkit::classref::InterfaceRef<Kerfix::IKerfix>& processor,
              const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);

private:
    void Note(const std::string& text) const;

    std::string input;
    std::string settings;
    bool enabled;
    std::ostream& notes;
    AnalysisCache cache;
    std::string identity;
    // The frames the video stage measures of the sequence before the carve.
    std::int64_t analysedFrames = 0;
    bool offered = false;
};

} // namespace KerfixTool
