/*
 * Tests the on-disk cache of analysis curves against real temporary folders: entries are stored,
 * spoiled or aged behind the cache's back, and looked up again. A lookup gives either an analysis
 * or none with a problem text, which stays empty for a plain miss, so the tests check both halves.
 * The helpers build predictable analyses and rewrite entry files byte by byte. Tests that alter
 * the process's limits, signals or environment save the old state first and put it back before
 * they end.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>

#include "AnalysisCache.h"
#include "Support/CommandRunner.h"

namespace {

namespace fs = std::filesystem;
using KerfixTest::TemporaryFolder;
using KerfixTool::AnalysisCache;
using KerfixTool::CachedAnalysis;

// The first value is FLT_MAX, so a round trip must also carry the largest finite float; the rest
// rise by 0.25 from the offset, so Analysis(3, 1.0f) holds FLT_MAX, 1.25 and 1.5. The offset makes
// two analyses tell apart.
CachedAnalysis Analysis(std::size_t frames, float offset)
{
    CachedAnalysis analysis;
    for (std::size_t i = 0; i < frames; ++i) analysis.curve.push_back(i == 0 ? FLT_MAX : float(i) * 0.25f + offset);
    analysis.ticksPerFrame = 10160640000;
    analysis.width = 1280;
    analysis.height = 720;
    return analysis;
}

void ExpectSame(const std::optional<CachedAnalysis>& found, const CachedAnalysis& stored)
{
    // Guards the dereferences below. A fatal failure returns from this helper only, so the calling
    // test goes on.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->curve, stored.curve);
    EXPECT_EQ(found->ticksPerFrame, stored.ticksPerFrame);
    EXPECT_EQ(found->width, stored.width);
    EXPECT_EQ(found->height, stored.height);
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    // The stream is a temporary, so the bytes are flushed and the file closed before this returns
    // and the caller reads or ages the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(AnalysisCache, AnEntryIsFoundWholeUnderItsOwnIdentityOnly)
{
    TemporaryFolder folder;
    const AnalysisCache cache(fs::path(folder.Path()) / "kept");
    const CachedAnalysis first = Analysis(15000, 0.0f), second = Analysis(7, 1.0f);
    // The test never makes the folder "kept" itself, so this lookup must cope with a cache nothing
    // was stored in.
    EXPECT_FALSE(cache.Find("a").analysis) << "nothing kept yet";
    cache.Store("a", first);
    cache.Store("b", second);
    ExpectSame(cache.Find("a").analysis, first);
    ExpectSame(cache.Find("b").analysis, second);
    // Storing under a known identity replaces its entry; the shorter second analysis must not keep
    // a tail of the 15000 values.
    cache.Store("a", second);
    ExpectSame(cache.Find("a").analysis, second);
    const AnalysisCache::Found other = cache.Find("c");
    EXPECT_FALSE(other.analysis);
    EXPECT_TRUE(other.problem.empty());

    // Another identity whose entry has the same name is not taken for it.
    fs::copy_file(cache.EntryPath("a"), cache.EntryPath("c"));
    // The copied file is intact but was stored for "a". That counts as a miss rather than damage,
    // hence no analysis and no problem either.
    EXPECT_FALSE(cache.Find("c").analysis);
    EXPECT_TRUE(cache.Find("c").problem.empty());
}

TEST(AnalysisCache, DamagedEntriesAreNeverUsedAndSayWhy)
{
    // One way to spoil an entry: apply gets the bytes of a good entry and returns what to write
    // back, and problem is a part of the text the lookup must then give.
    struct Damage {
        const char* name;
        std::function<std::string(std::string)> apply;
        const char* problem;
    };
    // The two count rows work on the low byte of 500, which is 0xF4. Flipping bit 0 gives 501, one
    // value more than the file holds, so it reads as cut short; flipping bit 2 gives 496, which
    // leaves bytes over and reads as damaged.
    const Damage damages[] = {
        {"empty", [](std::string) { return std::string(); }, "cut short"},
        {"header only", [](std::string s) { return s.substr(0, 10); }, "cut short"},
        {"half", [](std::string s) { return s.substr(0, s.size() / 2); }, "cut short"},
        {"last byte gone", [](std::string s) { return s.substr(0, s.size() - 1); }, "cut short"},
        {"one more byte", [](std::string s) { return s + 'x'; }, "damaged"},
        {"a value changed", [](std::string s) { s[s.size() / 2] ^= 0x10; return s; }, "damaged"},
        {"the last value changed", [](std::string s) { s[s.size() - 9] ^= 0x01; return s; }, "damaged"},
        // 500 values: the count is the 8 bytes after the header, the identity and the rate and size.
        {"a count too high", [](std::string s) { s[37] ^= 0x01; return s; }, "cut short"},
        {"a count too low", [](std::string s) { s[37] ^= 0x04; return s; }, "damaged"},
        {"not an entry", [](std::string s) { s[0] = 'X'; return s; }, "not a kerfix analysis"},
        {"another format", [](std::string s) { s[8] = 9; return s; }, "another version"},
    };
    TemporaryFolder folder;
    const AnalysisCache cache(folder.Path());
    const CachedAnalysis stored = Analysis(500, 0.5f);
    for (const Damage& damage : damages) {
        // Stored anew for each row, so that damage does not add up and each row changes a good
        // entry.
        cache.Store("input", stored);
        const fs::path entry = cache.EntryPath("input");
        WriteAll(entry, damage.apply(ReadAll(entry)));
        const AnalysisCache::Found found = cache.Find("input");
        EXPECT_FALSE(found.analysis) << damage.name;
        EXPECT_NE(found.problem.find(damage.problem), std::string::npos) << damage.name << ": " << found.problem;
    }
    // The last damaged entry is still in place here; it must not stop a new store from taking
    // over.
    cache.Store("input", stored);
    ExpectSame(cache.Find("input").analysis, stored);
}

// What can stand under an entry's name besides an entry: each is reported without waiting on
// it or reading it whole, and the next store puts an entry in its place (but for a folder).
TEST(AnalysisCache, WhatIsNotAnEntryIsNeitherWaitedOnNorReadWhole)
{
    // The problem text is matched as a part of the message, and replaced says whether a store can
    // take over the name.
    struct Intruder {
        const char* name;
        std::function<bool(const fs::path& entry)> make; // false: cannot be made here
        const char* problem;
        bool replaced;
    };
    const Intruder intruders[] = {
        {"a cache entry that is a FIFO", [](const fs::path& e) { return mkfifo(e.c_str(), 0600) == 0; },
         "is not a regular file", true},
        {"a cache entry that is a symlink to /dev/zero",
         [](const fs::path& e) { return symlink("/dev/zero", e.c_str()) == 0; }, "is not a regular file", true},
        {"a cache entry that is a device", [](const fs::path& e) { return mknod(e.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         "is not a regular file", true},
        {"a sparse 4 GiB entry",
         [](const fs::path& e) {
             WriteAll(e, "KERFIXAC");
             // Extends the file to 4 * 2^30 = 4294967296 bytes without writing them, so the row
             // costs hardly any disk. The cast comes before the shift because 4 << 30 does not fit
             // an int.
             return truncate(e.c_str(), off_t(4) << 30) == 0;
         },
         "is 4294967296 bytes, larger than the cache may be", true},
        {"a cache entry that is a folder", [](const fs::path& e) { return fs::create_directory(e); }, "is a folder",
         false},
    };
    const CachedAnalysis stored = Analysis(500, 0.5f);
    for (const Intruder& intruder : intruders) {
        // A folder for each row, so that the count of names at the end of the loop concerns this
        // row alone.
        TemporaryFolder folder;
        const AnalysisCache cache(folder.Path());
        const fs::path entry = cache.EntryPath("input");
        // Making a device node, for one, usually needs privileges, so a row that cannot be set up
        // is reported and skipped instead of failed.
        if (!intruder.make(entry)) {
            std::cout << intruder.name << ": cannot be made here, not tried\n";
            continue;
        }
        const AnalysisCache::Found found = cache.Find("input");
        EXPECT_FALSE(found.analysis) << intruder.name;
        EXPECT_NE(found.problem.find(intruder.problem), std::string::npos) << intruder.name << ": " << found.problem;
        if (intruder.replaced) {
            cache.Store("input", stored);
            ExpectSame(cache.Find("input").analysis, stored);
        } else {
            // A folder cannot be replaced by a file, so the store has to report the failure to its
            // caller.
            EXPECT_THROW(cache.Store("input", stored), fs::filesystem_error) << intruder.name;
        }
        // Nothing left but the entry's name.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1) << intruder.name;
    }
}

// A full disk (here a file-size limit) fails the store and leaves no part of the entry.
TEST(AnalysisCache, AFailedCacheWriteLeavesNothing)
{
    TemporaryFolder folder;
    const AnalysisCache cache(fs::path(folder.Path()) / "kept");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. With it ignored, a write past the limit fails with an
    // error instead, which the store can turn into an exception.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        // 15000 floats take 60000 bytes, far beyond the 4096 allowed.
        cache.Store("input", Analysis(15000, 0.0f));
        ADD_FAILURE() << "stored beyond the file-size limit";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
    }
    // Reached whether the store threw the expected error or not, since ADD_FAILURE only records.
    // The limit holds for the whole process, so it must go before later tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    // The folder itself may stay, but it must hold neither an entry nor a partly written file.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(folder.Path()) / "kept"), fs::directory_iterator()), 0);
    EXPECT_FALSE(cache.Find("input").analysis);
}

TEST(AnalysisCache, IdentityFollowsTheContentItsEndsTheTimeAndTheSettings)
{
    constexpr std::size_t kMiB = 1 << 20;
    struct Change {
        const char* name;
        std::function<void(const fs::path&)> apply;
        std::string settings;
        bool sameIdentity;
    };
    // Flips one bit but puts the modification time back, so that a changed identity can come only
    // from the content. The time must be read before the file is rewritten.
    const auto changeByteAt = [](std::size_t offset) {
        return [offset](const fs::path& path) {
            const auto modified = fs::last_write_time(path);
            std::string bytes = ReadAll(path);
            bytes[offset] ^= 0x01;
            WriteAll(path, bytes);
            fs::last_write_time(path, modified);
        };
    };
    // The file is 3 MiB, so the two ends do not meet. The offsets lie on their inner edges:
    // 1048575 is the last byte of the first MiB and 2097152 the first byte of the last.
    const Change changes[] = {
        {"nothing", [](const fs::path&) {}, "s", true},
        {"the settings", [](const fs::path&) {}, "t", false},
        {"a byte in the first MiB", changeByteAt(kMiB - 1), "s", false},
        {"a byte in the last MiB", changeByteAt(3 * kMiB - kMiB), "s", false},
        {"the modification time",
         [](const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1)); }, "s",
         false},
        {"a byte more", [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::app) << 'x'; }, "s",
         false},
    };
    TemporaryFolder folder;
    const fs::path input = fs::path(folder.Path()) / "in.bin";
    for (const Change& change : changes) {
        // The input is rewritten and identified afresh for each row, because the row before may
        // have changed its content, length or time.
        std::string bytes(3 * kMiB, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 % 251);
        WriteAll(input, bytes);
        const std::string before = AnalysisCache::Identify(input, "s");
        change.apply(input);
        EXPECT_EQ(AnalysisCache::Identify(input, change.settings) == before, change.sameIdentity) << change.name;
    }
    // Files shorter than the hashed ends have an identity too.
    WriteAll(input, "tiny");
    EXPECT_NE(AnalysisCache::Identify(input, "s"), AnalysisCache::Identify(input, "t"));
    // A missing input is an error, not one more identity.
    EXPECT_THROW(AnalysisCache::Identify(fs::path(folder.Path()) / "missing", "s"), std::exception);
}

TEST(AnalysisCache, StoringKeepsTheFolderWithinItsBoundDroppingTheLeastRecentlyUsed)
{
    TemporaryFolder folder;
    const CachedAnalysis analysis = Analysis(1000, 0.0f);
    const AnalysisCache unbounded(folder.Path());
    // Measures the size of an entry instead of assuming the file format, then removes the probe so
    // that it does not count towards the bound below.
    unbounded.Store("probe", analysis);
    const std::uintmax_t entrySize = fs::file_size(unbounded.EntryPath("probe"));
    fs::remove(unbounded.EntryPath("probe"));

    // Two and a half entries: two fit and a third forces one out. The spare half absorbs the few
    // bytes by which identities of other lengths change an entry's size.
    const AnalysisCache cache(folder.Path(), entrySize * 5 / 2);
    const auto now = fs::file_time_type::clock::now();
    cache.Store("old", analysis);
    fs::last_write_time(cache.EntryPath("old"), now - std::chrono::hours(3));
    cache.Store("older used again", analysis);
    fs::last_write_time(cache.EntryPath("older used again"), now - std::chrono::hours(4));
    // This lookup has to count as a use. By the times set above, four hours against three, this
    // entry would otherwise be dropped first instead of "old".
    ASSERT_TRUE(cache.Find("older used again").analysis);
    cache.Store("new", analysis);
    EXPECT_FALSE(fs::exists(cache.EntryPath("old")));
    EXPECT_TRUE(cache.Find("older used again").analysis);
    EXPECT_TRUE(cache.Find("new").analysis);
    // Files that are not entries are left alone and not counted.
    WriteAll(fs::path(folder.Path()) / "notes.txt", std::string(entrySize * 3, 'n'));
    // The lookups above refreshed this entry, so it is aged again to make it the next to go. The
    // notes alone are three entries long, over the bound, so counting them would cost "new" its
    // place too.
    fs::last_write_time(cache.EntryPath("older used again"), now - std::chrono::hours(2));
    cache.Store("newest", analysis);
    EXPECT_TRUE(fs::exists(fs::path(folder.Path()) / "notes.txt"));
    EXPECT_FALSE(fs::exists(cache.EntryPath("older used again")));
    EXPECT_TRUE(fs::exists(cache.EntryPath("new")));
    EXPECT_TRUE(fs::exists(cache.EntryPath("newest")));
}

TEST(AnalysisCache, TheFolderIsTheUsersCacheFolder)
{
    struct Case {
        const char* cacheHome; // null: unset
        const char* home;
        const char* folder;
    };
    // An absolute cache home wins; an unset, empty or relative one falls back to .cache under the
    // home folder. With neither variable set the result is an empty path.
    const Case cases[] = {
        {"/x/cache", "/home/u", "/x/cache/kerfix"},
        {"relative/cache", "/home/u", "/home/u/.cache/kerfix"},
        {nullptr, "/home/u", "/home/u/.cache/kerfix"},
        {"", "/home/u", "/home/u/.cache/kerfix"},
        {nullptr, nullptr, ""},
    };
    // Copies the value, since the pointer from getenv may not outlive a later setenv, and keeps an
    // unset variable apart from an empty one.
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto put = [](const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    };
    const std::optional<std::string> cacheHome = saved("XDG_CACHE_HOME"), home = saved("HOME");
    for (const Case& c : cases) {
        put("XDG_CACHE_HOME", c.cacheHome ? std::optional<std::string>(c.cacheHome) : std::nullopt);
        put("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
        EXPECT_EQ(AnalysisCache::DefaultFolder(), fs::path(c.folder)) << (c.cacheHome ? c.cacheHome : "(unset)");
    }
    // The environment belongs to the whole process, so later tests would see the last row's unset
    // variables without this.
    put("XDG_CACHE_HOME", cacheHome);
    put("HOME", home);
}

} // namespace
