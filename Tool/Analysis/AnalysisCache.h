// The action curves of the media files the tool has analysed, kept in the user's cache folder
// so that trying another target on the same file does not render every frame again.
//
// An entry is found by the input's content identity — its size, modification time and a hash
// of its first and last mebibyte — and every setting the curve depends on. The entry repeats
// that identity and ends with a checksum, so an entry of another input, a damaged or a cut-short
// one is never used. The folder is bounded in size: storing drops the entries used longest ago.
// Several processes may share the folder; an entry is written beside its name and renamed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KerfixTool {

struct CachedAnalysis {
    // One value per analysis frame, as the module's ICarveDetails gave it.
    std::vector<float> curve;
    // The analysis rate, in ticks per frame.
    std::int64_t ticksPerFrame = 0;
    // The picture size of the input it was measured from.
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class AnalysisCache {
public:
    static constexpr std::uintmax_t kDefaultMaxBytes = std::uintmax_t(64) << 20;

    // $XDG_CACHE_HOME/kerfix (when XDG_CACHE_HOME is an absolute path), else ~/.cache/kerfix;
    // empty when neither is known.
    static std::filesystem::path DefaultFolder();
    // The content identity of `input` with `settings`, the text an entry is found by. Raises
    // std::filesystem::filesystem_error or std::ios_base::failure when the file cannot be read.
    static std::string Identify(const std::filesystem::path& input, const std::string& settings);

    explicit AnalysisCache(std::filesystem::path folder, std::uintmax_t maxBytes = kDefaultMaxBytes);

    struct Found {
        std::optional<CachedAnalysis> analysis;
        // Why an entry under this identity's name was not used (damaged, cut short, …);
        // empty when there was none or it was used.
        std::string problem;
    };
    // The entry of `identity`; a used entry counts as used now for the size bound. Only a
    // regular file no larger than the folder's bound is read, without waiting on it: anything
    // else under the entry's name (a pipe, a device, a folder) is a problem, not an entry.
    Found Find(const std::string& identity) const;
    // Keeps `analysis` under `identity`, replacing an earlier entry, then drops entries used
    // longest ago until the folder is within its bound. Raises std::filesystem::filesystem_error
    // when the folder cannot be written; a failed write leaves nothing behind.
    void Store(const std::string& identity, const CachedAnalysis& analysis) const;

    // Where the entry of `identity` is (or would be) kept.
    std::filesystem::path EntryPath(const std::string& identity) const;

private:
    void DropOldest() const;

    std::filesystem::path folder;
    std::uintmax_t maxBytes;
};

} // namespace KerfixTool
