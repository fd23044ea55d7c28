// What the last Carve found and decided, for hosts and tools that show it: query a processor
// for "Kerfix::ICarveDetails". Read it only while no Carve runs.
#pragma once

#include <cstdint>
#include <vector>

#include <hubkit.h>
#include <tessera.h>

namespace Kerfix {

struct CarveCut {
    // 1 remove with transition, 2 insert with transition, 3 remove, 4 insert.
    std::uint32_t kind = 0;
    // The cut, in sequence time before the carve: a removal takes the slice that ends here, an
    // insertion opens the track here.
    tessera::TickTime time;
    tessera::TickTime duration;
    tessera::TickTime transitionDuration;
    // Video cuts: the action value chosen from. Audio cuts: 0.
    float action = 0.0f;
    // Audio cuts: how alike the audio on both sides of the cut is (a correlation, or 1).
    float score = 0.0f;
};

// A stretch the carve removed from the sequence or inserted into it, in sequence time before the
// carve: what the edits of the picture (or, without one, of the sound) did.
struct CarveRange {
    bool inserted = false;
    tessera::TickTime start;
    tessera::TickTime duration;
};

class ICarveDetails : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Kerfix::ICarveDetails";
    // One value per analysis frame of the span; FLT_MAX marks an unusable frame.
    virtual std::vector<float> GetActionCurve() const = 0;
    // The rate of the curve and of the cut points' frames.
    virtual tessera::FrameRate GetAnalysisRate() const = 0;
    // The one-frame cuts the video tracks were edited at, in time order.
    virtual std::vector<CarveCut> GetCutPoints() const = 0;
    // The aligned cuts the audio tracks were edited at, in time order.
    virtual std::vector<CarveCut> GetAlignedCutPoints() const = 0;
    // The ranges the carve's time transform was made from, in time order; empty when the
    // carve made no transform.
    virtual std::vector<CarveRange> GetTimeRanges() const = 0;
};

} // namespace Kerfix
