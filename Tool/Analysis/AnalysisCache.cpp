/*
 * Keeps finished analysis curves on disk, one file per identity, so that an unchanged input with
 * unchanged settings need not be analysed again. Identify turns an input and its settings into an
 * identity string, and Find and Store hash that string into the same file name. Store writes the
 * fields one after another, ending in a checksum over the bytes before it, and Find must read them
 * back in exactly that order. The folder is the shared state, also between processes: a hit
 * refreshes an entry's modification time, and each successful Store ends by trimming the folder by
 * those times.
 */
#include "AnalysisCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace KerfixTool {

namespace fs = std::filesystem;

namespace {

// Eight characters with no terminator, so sizeof gives exactly the bytes written and compared.
constexpr char kMagic[8] = {'K', 'E', 'R', 'F', 'I', 'X', 'A', 'C'};
// Must change whenever the entry layout does, since Find refuses entries with a different number
// and would otherwise misread old ones.
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::streamsize kHashedBytes = 1 << 20;
constexpr const char* kEntryExtension = ".curve";

// FNV-1a: enough to tell contents apart; the entry repeats the identity, so a clash of two
// names is caught on reading.
std::uint64_t Hash(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull)
{
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Zero-padded to 16 digits, so 255 gives 00000000000000ff; the 17th character is the terminator.
std::string Hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string ReadRange(std::ifstream& in, std::streamoff offset, std::streamsize count)
{
    std::string bytes(static_cast<std::size_t>(count), '\0');
    in.seekg(offset);
    in.read(bytes.data(), count);
    return bytes;
}

// Appends the raw memory of the value in the machine's own byte order, so T must be trivially
// copyable and its width must match the type Find takes.
template <class T>
void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads the fields of an entry in order; `ok` turns false at the first one past the end.
class EntryReader {
public:
    explicit EntryReader(std::string_view bytes) : bytes(bytes) {}

    template <class T>
    T Take()
    {
        T value{};
        // After a failure this gives zero, so a caller may take several fields and check `ok` once
        // at the end.
        if (!Has(sizeof value)) return value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        offset += sizeof value;
        return value;
    }
    std::string_view TakeBytes(std::size_t count)
    {
        if (!Has(count)) return {};
        const std::string_view taken = bytes.substr(offset, count);
        offset += count;
        return taken;
    }
    std::size_t Offset() const { return offset; }
    std::size_t Left() const { return bytes.size() - offset; }
    bool ok = true;

private:
    bool Has(std::size_t count)
    {
        // Offset never passes the size, so the subtraction cannot wrap, whereas adding a huge
        // count from a damaged entry to the offset could. Once false, `ok` stays false even if a
        // later, smaller field would fit.
        ok = ok && count <= bytes.size() - offset;
        return ok;
    }

    std::string_view bytes;
    std::size_t offset = 0;
};

// The bytes of the entry at `path`; none when there is no entry, or when it is not one that
// could have been written here (`problem` says why). Never blocks, nor reads more than
// `maxBytes`: an entry may have been replaced by a pipe, a device or a huge file.
std::optional<std::string> ReadEntry(const fs::path& path, std::uintmax_t maxBytes, std::string& problem)
{
    // Without O_NONBLOCK, opening a pipe that has no writer would wait for one. The type and size
    // are then checked on the descriptor, not the path, so they describe the very file that is
    // read.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        // A missing entry is the ordinary miss and leaves `problem` empty.
        if (errno != ENOENT) problem = std::string("could not be opened (") + std::strerror(errno) + ")";
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    struct stat status {};
    if (fstat(file, &status) != 0) {
        problem = std::string("could not be read (") + std::strerror(errno) + ")";
    } else if (!S_ISREG(status.st_mode)) {
        problem = S_ISDIR(status.st_mode) ? "is a folder, not a kept analysis"
                                          : "is not a regular file (a pipe, a device or a socket)";
    } else if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        problem = "is " + std::to_string(status.st_size) + " bytes, larger than the cache may be";
    } else {
        // One byte more than it said, to see it grow meanwhile.
        std::string read(static_cast<std::size_t>(status.st_size) + 1, '\0');
        std::size_t done = 0;
        while (done < read.size()) {
            const ssize_t count = ::read(file, read.data() + done, read.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                if (count < 0) problem = std::string("could not be read (") + std::strerror(errno) + ")";
                break;
            }
            done += static_cast<std::size_t>(count);
        }
        if (problem.empty() && done > static_cast<std::size_t>(status.st_size)) problem = "changed while it was read";
        // A file that shrank gives fewer bytes here without a problem; Find's length and checksum
        // tests then judge them.
        if (problem.empty()) bytes = read.substr(0, done);
    }
    close(file);
    return bytes;
}

} // namespace

fs::path AnalysisCache::DefaultFolder()
{
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome != nullptr && fs::path(cacheHome).is_absolute()) return fs::path(cacheHome) / "kerfix";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return fs::path(home) / ".cache" / "kerfix";
    return {};
}

// Any change in size, modification time, hashed ends or settings gives another identity. In an
// input larger than 2 MiB the middle is not read, so a change there shows only through size or
// time.
std::string AnalysisCache::Identify(const fs::path& input, const std::string& settings)
{
    const std::uintmax_t size = fs::file_size(input);
    const auto modified = fs::last_write_time(input).time_since_epoch().count();
    std::ifstream in(input, std::ios::binary);
    // Throws at once if the open failed, and later if a read comes up short, so no identity is
    // made from partial data.
    in.exceptions(std::ios::badbit | std::ios::failbit);
    const std::streamsize head = static_cast<std::streamsize>(std::min<std::uintmax_t>(size, kHashedBytes));
    const std::string first = ReadRange(in, 0, head);
    // A 3 MiB input is read here from offset 2097152; one of at most 1 MiB gives offset 0, so both
    // hashes cover the whole file.
    const std::string last = ReadRange(in, static_cast<std::streamoff>(size) - head, head);
    return "size " + std::to_string(size) + "; modified " + std::to_string(modified) + "; first MiB " +
           Hex(Hash(first)) + "; last MiB " + Hex(Hash(last)) + "; " + settings;
}

AnalysisCache::AnalysisCache(fs::path folder, std::uintmax_t maxBytes) : folder(std::move(folder)), maxBytes(maxBytes) {}

fs::path AnalysisCache::EntryPath(const std::string& identity) const
{
    return folder / (Hex(Hash(identity)) + kEntryExtension);
}

// A result without an analysis is a plain miss when `problem` is empty; otherwise `problem` tells
// why the entry was refused.
AnalysisCache::Found AnalysisCache::Find(const std::string& identity) const
{
    Found found;
    const fs::path path = EntryPath(identity);
    const std::optional<std::string> read = ReadEntry(path, maxBytes, found.problem);
    if (!read) return found;
    const std::string& bytes = *read;

    EntryReader reader(bytes);
    if (reader.TakeBytes(sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) {
        // A short entry also fails the comparison, so `ok` decides which of the two messages
        // applies.
        found.problem = reader.ok ? "is not a kerfix analysis" : "is cut short";
        return found;
    }
    if (reader.Take<std::uint32_t>() != kFormatVersion) {
        found.problem = reader.ok ? "was written by another version of kerfix" : "is cut short";
        return found;
    }
    // The inner call takes the length first, then the outer one takes that many bytes. The result
    // is a view into `bytes`, which must outlive it.
    const std::string_view storedIdentity = reader.TakeBytes(reader.Take<std::uint32_t>());
    CachedAnalysis analysis;
    analysis.ticksPerFrame = reader.Take<std::int64_t>();
    analysis.width = reader.Take<std::int32_t>();
    analysis.height = reader.Take<std::int32_t>();
    const std::uint64_t count = reader.Take<std::uint64_t>();
    constexpr std::size_t kChecksumBytes = sizeof(std::uint64_t);
    // Dividing what is left avoids overflow in multiplying a damaged count. With 48 bytes left, 8
    // belong to the checksum and at most 10 floats fit in the other 40.
    if (!reader.ok || reader.Left() < kChecksumBytes || count > (reader.Left() - kChecksumBytes) / sizeof(float)) {
        found.problem = "is cut short";
        return found;
    }
    const std::string_view values = reader.TakeBytes(count * sizeof(float));
    // Noted before the checksum is taken, because the hash covers everything up to it but not
    // itself.
    const std::size_t checked = reader.Offset();
    if (reader.Take<std::uint64_t>() != Hash(std::string_view(bytes).substr(0, checked)) || reader.Left() != 0) {
        found.problem = "is damaged (its checksum does not match)";
        return found;
    }
    // Another input's entry whose name happens to be the same.
    if (storedIdentity != identity) return found;

    analysis.curve.resize(count);
    // Copied rather than cast, since the values follow an identity of any length and may not be
    // aligned for float.
    if (count > 0) std::memcpy(analysis.curve.data(), values.data(), values.size());
    found.analysis = std::move(analysis);
    std::error_code ignored;
    // Marks the entry as recently used for DropOldest. Failure is ignored because the analysis is
    // already in hand.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
    return found;
}

void AnalysisCache::Store(const std::string& identity, const CachedAnalysis& analysis) const
{
    std::string bytes(kMagic, sizeof kMagic);
    Put(bytes, kFormatVersion);
    Put(bytes, static_cast<std::uint32_t>(identity.size()));
    bytes += identity;
    Put(bytes, analysis.ticksPerFrame);
    Put(bytes, analysis.width);
    Put(bytes, analysis.height);
    Put(bytes, static_cast<std::uint64_t>(analysis.curve.size()));
    bytes.append(reinterpret_cast<const char*>(analysis.curve.data()), analysis.curve.size() * sizeof(float));
    // The hash is computed before Put appends, so it covers all earlier bytes.
    Put(bytes, Hash(bytes));

    fs::create_directories(folder);
    const fs::path path = EntryPath(identity);
    // Lies in the same folder so that rename can replace the entry in one step, and readers see
    // the old or the new one whole. The process id keeps processes off each other's partial files.
    fs::path temporary = path;
    temporary += ".part-" + std::to_string(getpid());
    // A write that fails part way (a full disk) leaves nothing behind.
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0) throw fs::filesystem_error("cannot write", temporary, std::error_code(errno, std::generic_category()));
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t written = write(file, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // A write that accepts nothing counts as a full disk; otherwise the loop would never end.
        if (written <= 0) error = written < 0 ? errno : ENOSPC;
        else done += static_cast<std::size_t>(written);
    }
    // Some file systems report a failed write only on close, so this must come before the rename.
    if (close(file) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        throw fs::filesystem_error("cannot write", path, std::error_code(error, std::generic_category()));
    }
    DropOldest();
}

void AnalysisCache::DropOldest() const
{
    struct Entry {
        fs::path path;
        fs::file_time_type used;
        std::uintmax_t size;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
        // Also passes over partial files, whose extension is the .part- suffix.
        if (item.path().extension() != kEntryExtension) continue;
        std::error_code itemError;
        Entry entry{item.path(), item.last_write_time(itemError), item.file_size(itemError)};
        if (itemError) continue; // gone meanwhile: another process keeps the folder too
        total += entry.size;
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // Removes from the least recently used on. With a limit of 100 and sizes 60, 50 and 30, oldest
    // first, the total of 140 drops to 80 after one removal and the loop stops.
    for (const Entry& entry : entries) {
        if (total <= maxBytes) break;
        fs::remove(entry.path, error);
        total -= entry.size;
    }
}

} // namespace KerfixTool
