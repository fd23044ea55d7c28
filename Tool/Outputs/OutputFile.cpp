/*
 * Writes a file in two steps, so that its final name never shows half-written contents.
 * WriteTemporary fills a hidden file in the same folder, and Commit renames it into place, keeping
 * a second name for a file it replaces where it can. Revoke undoes a commit, which lets a caller
 * with several outputs keep all or none; the objects must therefore live until the last commit has
 * succeeded. The destructor clears up whatever name is left over, and RemoveStale does so for
 * processes that ended without reaching it.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ToolError.h"

namespace KerfixTool {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = ".kerfix-";
// After the process id: the file a forced commit replaced, kept until the run is whole.
constexpr std::string_view kReplacedMark = ".replaced";
// Room for any process id: Linux's are at most 4194304, seven digits.
constexpr std::size_t kProcessIdDigits = 10;

// A bare file name has an empty parent, which can't be opened or listed, so it becomes the current
// folder.
fs::path FolderOf(const fs::path& path)
{
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// `text` cut to at most `bytes`, never inside a UTF-8 character.
std::string Shortened(const std::string& text, std::size_t bytes)
{
    // The loop steps back while the first byte dropped is a continuation byte. Cutting the three
    // bytes of "aé" to two would split the "é", so the result is "a".
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// What the temporaries of `path` start with: "." and as much of its stem as leaves room for the
// mark, a process id and the extension.
std::string TemporaryPrefix(const fs::path& path)
{
    const std::string extension = path.extension().string();
    // For ".csv" this is 1 + 8 + 10 + 9 + 4 = 32 bytes, which leaves 223 for the stem where
    // NAME_MAX is 255. Room for the longer, replaced form is always kept, so both names share one
    // prefix.
    const std::size_t fixed = 1 + kMark.size() + kProcessIdDigits + kReplacedMark.size() + extension.size();
    // The sizes are unsigned, so a very long extension must give zero here and not wrap round to a
    // huge number.
    const std::size_t room = NAME_MAX > fixed ? NAME_MAX - fixed : 0;
    std::string prefix(1, '.');
    prefix += Shortened(path.stem().string(), room);
    prefix += kMark;
    return prefix;
}

// Signal 0 delivers nothing and only tests for the process. A failure for lack of permission means
// that it exists, so only ESRCH counts as gone.
bool ProcessIsGone(pid_t process)
{
    return kill(process, 0) != 0 && errno == ESRCH;
}

std::string Reason(int error)
{
    return std::strerror(error);
}

[[noreturn]] void CannotWrite(const std::string& path, int error)
{
    const std::string reason = error == ENOENT ? "its folder is gone" : Reason(error);
    throw ToolError(kExitBadInput, path + ": could not be written: " + reason);
}

// rename() that fails with EEXIST rather than replace anything, where the file system allows.
int RenameWithoutReplacing(const char* from, const char* to)
{
    // The kernel tests and renames in one step, so no other process can create the name in
    // between.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only an unsupported flag or call leads to the fallbacks; other errors, EEXIST among them, go
    // back to Commit in errno.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link is made only where nothing is.
    if (link(from, to) == 0) return unlink(from) == 0 || errno == ENOENT ? 0 : -1;
    if (errno == EEXIST) return -1;
    // Nor hard links: the best left is to look first.
    std::error_code error;
    // symlink_status doesn't follow links, so even a link to nothing counts as a name already
    // taken.
    if (fs::exists(fs::symlink_status(to, error))) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

} // namespace

// The length is counted in bytes, as the file system does, so accented letters count more than
// once. A missing file passes, and so does a folder, which callers report in their own words.
void OutputFile::CheckName(const std::string& path)
{
    const fs::path file(path);
    if (file.filename().string().size() > NAME_MAX)
        throw ToolError(kExitUsage, path + ": the name is " + std::to_string(file.filename().string().size()) +
                                        " bytes, more than the " + std::to_string(NAME_MAX) +
                                        " a file name may have; choose a shorter name");
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
        throw ToolError(kExitBadInput, path + ": is not a regular file (a device, a pipe or a socket) and is never "
                                              "replaced, not even with --force; choose another name");
}

// For "out/cut.csv" and process 4321 the names are "out/.cut.kerfix-4321.csv" and
// "out/.cut.kerfix-4321.replaced.csv". They lie in the target's own folder because rename can't
// cross file systems.
OutputFile::OutputFile(std::string path, bool replace) : path(std::move(path)), replace(replace)
{
    const fs::path final(this->path);
    const std::string stem = TemporaryPrefix(final) + std::to_string(getpid());
    temporary = (final.parent_path() / (stem + final.extension().string())).string();
    replaced = (final.parent_path() / (stem + std::string(kReplacedMark) + final.extension().string())).string();
    // Holding the folder open lets the destructor find the temporary even if the folder is renamed
    // meanwhile. Failure leaves -1, and the destructor then goes by path.
    folder = open(FolderOf(final).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

OutputFile::~OutputFile()
{
    if (!committed && !temporary.empty()) {
        const std::string name = fs::path(temporary).filename().string();
        if (folder < 0 || unlinkat(folder, name.c_str(), 0) != 0) unlink(temporary.c_str());
    }
    // Once this object goes, the replaced file's second name goes with it and the commit can't be
    // undone.
    if (committed && keptReplaced) unlink(replaced.c_str());
    if (folder >= 0) close(folder);
}

// The source must end up owning nothing, or its destructor would delete the files and close the
// descriptor now held here. The name is cleared explicitly because a moved-from string has no
// guaranteed value.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : path(std::move(other.path)), temporary(std::move(other.temporary)), replaced(std::move(other.replaced)),
      folder(other.folder), replace(other.replace), committed(other.committed), keptReplaced(other.keptReplaced)
{
    other.temporary.clear();
    other.folder = -1;
    other.committed = false;
    other.keptReplaced = false;
}

std::vector<std::string> OutputFile::RemoveStale() const
{
    const fs::path final(path);
    const std::string prefix = TemporaryPrefix(final);
    const std::string extension = final.extension().string();
    std::vector<std::string> removed;
    std::error_code error;
    // A folder that can't be opened gives an empty iteration, so nothing is removed and no error
    // is raised.
    for (const fs::directory_entry& entry : fs::directory_iterator(FolderOf(final), error)) {
        const std::string name = entry.path().filename().string();
        // The strict size test guarantees at least one character between prefix and extension, so
        // the conversion to a number below never gets empty text.
        if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        // From ".cut.kerfix-4321.replaced.csv" this takes "4321.replaced", and the next step
        // leaves "4321". Anything that isn't purely digits by then is some other file and is kept.
        std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
        if (digits.size() > kReplacedMark.size() &&
            digits.compare(digits.size() - kReplacedMark.size(), kReplacedMark.size(), kReplacedMark) == 0)
            digits.resize(digits.size() - kReplacedMark.size());
        if (digits.size() > kProcessIdDigits || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t process = static_cast<pid_t>(std::stol(digits));
        std::error_code ignored;
        // Files of this run or of another run still alive are in use and must stay.
        if (process == getpid() || !ProcessIsGone(process) || !entry.is_regular_file(ignored)) continue;
        if (fs::remove(entry.path(), ignored)) removed.push_back((final.parent_path() / name).string());
    }
    return removed;
}

void OutputFile::WriteTemporary(const std::string& contents) const
{
    // Truncating matters when a leftover has the same process id, as its old tail would otherwise
    // follow shorter contents. The mode is narrowed by the user's umask.
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) CannotWrite(path, errno);
    std::size_t done = 0;
    // write may take only part of the data, so the loop goes on from what was accepted and repeats
    // a call broken off by a signal. Empty contents still leave an empty file.
    while (done < contents.size()) {
        const ssize_t written = write(file, contents.data() + done, contents.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk. The value is
            // saved before close can change it.
            const int error = written < 0 ? errno : ENOSPC;
            close(file);
            CannotWrite(path, error);
        }
        done += static_cast<std::size_t>(written);
    }
    // Some file systems report a failed write only on closing, so this result counts as well.
    if (close(file) != 0) CannotWrite(path, errno);
}

void OutputFile::Commit()
{
    int result = 0;
    // What appeared under the name meanwhile is looked at again.
    CheckName(path);
    if (replace) {
        // A second name for the file replaced, so that Revoke can put it back; where there is
        // none, or the file system has no hard links, Revoke can only remove.
        keptReplaced = link(path.c_str(), replaced.c_str()) == 0;
        // rename swaps the new file in as one step, so readers see either the old contents or the
        // new.
        result = rename(temporary.c_str(), path.c_str());
    } else {
        result = RenameWithoutReplacing(temporary.c_str(), path.c_str());
    }
    if (result != 0) {
        // Saved first, because the unlink that follows may overwrite errno. Dropping the second
        // name leaves the old file under its own name only.
        const int error = errno;
        if (keptReplaced) unlink(replaced.c_str());
        keptReplaced = false;
        if (error == EEXIST)
            throw ToolError(kExitBadInput, path +
                                               ": appeared while kerfix was working (another run writing the same "
                                               "name?) and was left as it is; nothing of this run was kept; choose "
                                               "another name, or use --force to replace it");
        if (error == EISDIR) throw ToolError(kExitBadInput, path + ": is a folder; give a file name");
        CannotWrite(path, error);
    }
    committed = true;
}

// For a committed file, renaming the kept name over the path restores the old file in one step;
// with none kept, the new file is removed. The cleared state then leaves the destructor only the
// folder to close.
void OutputFile::Revoke() noexcept
{
    if (committed && keptReplaced) rename(replaced.c_str(), path.c_str());
    else if (committed) unlink(path.c_str());
    committed = false;
    keptReplaced = false;
    temporary.clear();
}

} // namespace KerfixTool
