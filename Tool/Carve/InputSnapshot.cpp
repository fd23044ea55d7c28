/*
 * Records what stat says of each input file and compares it later. Add has to run before a file is
 * read, and RequireUnchanged after the reading but before any output, because its message says
 * that nothing was written.
 */
#include "InputSnapshot.h"

#include <sys/stat.h>

#include <algorithm>

#include "ToolError.h"

namespace KerfixTool {

void InputSnapshot::Add(const std::string& path)
{
    // The first record of a path stands; a second Add must not replace it with a later state.
    if (std::any_of(files.begin(), files.end(), [&path](const Seen& seen) { return seen.path == path; })) return;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return;
    files.push_back({path, status.st_dev, status.st_ino, std::int64_t(status.st_size), std::int64_t(status.st_mtim.tv_sec),
                     std::int64_t(status.st_mtim.tv_nsec)});
}

// Tests run from the most telling to the least: a replaced file often differs in size and time
// too, and a resized one in time, so only the first difference found is reported.
std::optional<std::string> InputSnapshot::FindChange() const
{
    for (const Seen& seen : files) {
        struct stat status {};
        std::string how;
        if (stat(seen.path.c_str(), &status) != 0) how = "was removed";
        else if (status.st_dev != seen.device || status.st_ino != seen.inode) how = "was replaced by another file";
        else if (std::int64_t(status.st_size) != seen.size)
            how = "changed size from " + std::to_string(seen.size) + " to " + std::to_string(status.st_size) + " bytes";
        else if (status.st_mtim.tv_sec != seen.modifiedSeconds || status.st_mtim.tv_nsec != seen.modifiedNanoseconds)
            how = "was written to";
        if (!how.empty())
            return seen.path + ": " + how +
                   " while kerfix was reading it; nothing was written. Run again once the file is complete and no "
                   "longer changing";
    }
    return std::nullopt;
}

void InputSnapshot::RequireUnchanged() const
{
    if (const std::optional<std::string> change = FindChange()) throw ToolError(kExitBadInput, *change);
}

} // namespace KerfixTool
