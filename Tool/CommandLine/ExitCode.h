// What `kerfix` exits with; listed in its --help.
#pragma once

namespace KerfixTool {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitInternalError = 1,   // a fault of kerfix itself
    kExitUsage = 2,           // bad arguments
    kExitBadInput = 3,        // an input that cannot be read, or an output that cannot be written
    kExitUnreachable = 4,     // the target duration cannot be reached
    kExitCancelled = 130,     // stopped by a signal or a closed progress pipe; as shells report SIGINT
};

} // namespace KerfixTool
