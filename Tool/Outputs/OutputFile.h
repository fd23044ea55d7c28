// One file that `kerfix carve` writes: made under a hidden temporary name beside its own (with
// this process's id in it), and given its name only once whole. Without `replace` the final
// rename never replaces a file, not even one that appeared while the work ran.
//
//   .<name>.kerfix-<pid><extension>     the temporary; <name> shortened where the whole would
//                                       exceed the longest name a folder holds
//
// An OutputFile destroyed before Commit removes its temporary, wherever its folder was moved
// meanwhile; Revoke undoes a Commit, putting back the file it replaced (kept as
// .<name>.kerfix-<pid>.replaced<extension> meanwhile).
#pragma once

#include <string>
#include <vector>

namespace KerfixTool {

class OutputFile {
public:
    OutputFile(std::string path, bool replace);
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses, before any work, a name no folder can hold (usage) and, where one exists, anything
    // but a regular file or a folder under it (bad output): a device, a pipe or a socket is never
    // replaced, not even with --force. Raises ToolError naming `path`.
    static void CheckName(const std::string& path);

    const std::string& Path() const noexcept { return path; }
    const std::string& TemporaryPath() const noexcept { return temporary; }

    // Removes the temporaries of this name that runs which are gone left behind (a kill -9, a
    // power cut); returns their paths.
    std::vector<std::string> RemoveStale() const;

    // Writes `contents` to the temporary. Raises ToolError naming Path().
    void WriteTemporary(const std::string& contents) const;
    // Gives the temporary its name. Raises ToolError naming Path() when it cannot, or when
    // a file of that name exists and may not be replaced.
    void Commit();
    // Removes the committed file again, or puts back the one it replaced (another output of
    // the run failed).
    void Revoke() noexcept;

private:
    std::string path;
    std::string temporary;
    std::string replaced;
    // The folder, held open so that the temporary can be removed where the folder went.
    int folder = -1;
    bool replace = false;
    bool committed = false;
    bool keptReplaced = false;
};

} // namespace KerfixTool
