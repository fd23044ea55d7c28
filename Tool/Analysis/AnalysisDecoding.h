// How the pictures of a carve's analysis are decoded: from its making, the files behind the
// sequence's video clips decode the way it was made with (ExactLumaOnly or Fast; Exact changes
// nothing), until Restore sets them back to exact decoding in full colour for the export.
// Restore only once no decode runs: after a carve that was not cancelled (a cancelled one may
// leave decodes running on the render threads, and exports nothing).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spindle.h>

#include "media/Decoding.h"
#include "media/IVideoSource.h"

namespace KerfixTool {

class AnalysisDecoding {
public:
    AnalysisDecoding(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence, media::Decoding decoding);
    AnalysisDecoding(const AnalysisDecoding&) = delete;
    AnalysisDecoding& operator=(const AnalysisDecoding&) = delete;

    // What the curve depends on besides the pictures and the module: the decoding and the
    // reference host's scaling to the analysis size, for the analysis cache's key. Exact and
    // ExactLumaOnly give the same curve, so the same description.
    static std::string Describe(media::Decoding decoding);

    // Back to exact decoding; raises media::MediaError when a decoder cannot be opened again.
    void Restore();

private:
    // Raise with any change to the luma the analysis of that decoding sees.
    static constexpr int kExactScalingVersion = 1;
    static constexpr int kFastScalingVersion = 2;
    std::vector<std::shared_ptr<media::IVideoSource>> sources;
};

} // namespace KerfixTool
