// What `kerfix carve --dry-run` prints: what the carve would do — the length it reaches, the
// cuts, the sound against its picture and the range of targets within reach — as text, or as
// JSON with --json.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <Kerfix/ICarveDetails.h>

namespace KerfixTool {

struct DryRunSummary {
    std::string input;
    tessera::TickTime original;
    tessera::TickTime target;
    tessera::TickTime reached;
    std::int64_t frames = 0;
    // The range of targets that one-frame cuts or insertions reach, as the module finds it.
    tessera::TickTime shortest;
    tessera::TickTime longest;
    bool analysisFromCache = false;
    std::vector<std::string> written;
    // The sound against its picture as the carve's JSON gives it ("worst_lead", "worst_lag",
    // "mean", "outside_share" in seconds and shares); null without both.
    nlohmann::json sync;
    // Samples of the result when it is sound alone, which has no frames to count; -1 with a picture.
    std::int64_t samples = -1;

    // `cutsJson` and `audioCutsJson` are the cut lists as the carve's JSON gives them.
    void Print(const std::vector<Kerfix::CarveCut>& cuts, const nlohmann::json& cutsJson,
               const nlohmann::json& audioCutsJson, bool json, std::ostream& out) const;
};

} // namespace KerfixTool
