#pragma once

#include <tessera.h>

namespace Kerfix {

struct CarveRequest {
    // Length the span must have after the carve.
    tessera::TickTime targetDuration;
    // Shortest run of still frames that receives no cut (with keepStills).
    tessera::TickTime minStillDuration;
    // Protects still runs from cuts.
    bool keepStills = false;
};

} // namespace Kerfix
