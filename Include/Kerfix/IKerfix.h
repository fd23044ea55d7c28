// The module's one interface. Create a processor with KerfixFactory::CreateKerfix, optionally
// install a progress callback, then call Carve on a thread of your own; Cancel may come from
// any other thread at any time.
#pragma once

#include <cstdint>

#include <boost/function.hpp>

#include <hubkit.h>
#include <plinth.h>
#include <spindle.h>

#include "Kerfix/CarveRequest.h"
#include "Kerfix/ResultCodes.h"

namespace Kerfix {

class IKerfix : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Kerfix::IKerfix";

    // Slot 0. Brings the sequence's span (GetStartTime to GetEndTime) to
    // request.targetDuration: analyses the video on the host's render threads, chooses
    // one-frame cuts, aligns the audio cuts, and edits every track of the sequence at once and
    // without undo. On success `timeTransform` receives the map from old sequence times to
    // new ones; on any failure it is left as it was.
    // Returns kResultSuccess, kResultCancelled, or the first failing stage's code
    // (kResultFailure, or a negative code from the host). Host exceptions propagate. With the
    // configuration key "Vel.Fitspan.MaxSyncOffset" (seconds) set, the sound's edits keep within
    // that offset of the picture's, and the carve fails with kResultFailure when they cannot.
    virtual std::uint32_t Carve(const CarveRequest& request, const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence,
                                hubkit::classref::InterfaceRef<plinth::ITimeTransform>& timeTransform) = 0;
    // Slot 1. Stops a running Carve at its next checkpoint; any thread. A Cancel before Carve
    // has no effect on it.
    virtual void Cancel() = 0;
    // Slot 2. Receives the overall progress from 0 to 1, on the threads where it arises: the
    // caller's and the host's render threads (never two calls at once). An empty function
    // removes the callback. Not to be called while Carve runs.
    virtual void SetProgressCallback(const boost::function<void(float)>& callback) = 0;
};

} // namespace Kerfix
