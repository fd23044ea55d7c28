// What the files a run reads looked like when it began (size, modification time, which file the
// name leads to), so that a run whose input was cut short, rewritten or replaced while it read
// it ends with an error instead of writing frames decoded from two different files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KerfixTool {

class InputSnapshot {
public:
    // Adds `path` as it is now; a file that cannot be examined is left to the reader to refuse.
    void Add(const std::string& path);
    // What became of the first file that is not as it was, as the error says it.
    std::optional<std::string> FindChange() const;
    // Throws ToolError (kExitBadInput) with FindChange's message.
    void RequireUnchanged() const;

private:
    struct Seen {
        std::string path;
        dev_t device;
        ino_t inode;
        std::int64_t size;
        std::int64_t modifiedSeconds;
        std::int64_t modifiedNanoseconds;
    };
    std::vector<Seen> files;
};

} // namespace KerfixTool
