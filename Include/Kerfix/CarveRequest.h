#pragma once

#include <vector>

#include <tessera.h>

namespace Kerfix {

struct CarveRequest {
    // Length the span must have after the carve.
    tessera::TickTime targetDuration;
    // Shortest run of still frames that receives no cut (with keepStills).
    tessera::TickTime minStillDuration;
    // Protects still runs from cuts.
    bool keepStills = false;
    // Ranges of the sequence's time (end exclusive) in which no cut may fall and from which no
    // slice is taken or repeated: end cards, legal text, logos.
    std::vector<tessera::TimeRange> protectedRanges;
};

} // namespace Kerfix
