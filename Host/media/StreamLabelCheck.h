// What MP4 and MOV keep of the streams' languages and flags. MOV knows a language by only one
// of its ISO 639-2 codes for some ("fra", not "fre"; "ger", not "deu"), holds a few dozen
// languages at all and no flag but the default; MP4 holds most flags, not all. A language is
// written in the spelling the container knows, and the finished file is read back for what
// did not come through, so that nothing is lost without a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/MediaInfo.h"

namespace media {

class StreamLabelCheck {
public:
    // `language` as MOV knows it: the language's other ISO 639-2 code where MOV knows only
    // that one; else as it is.
    static std::string MovLanguage(const std::string& language);

    struct Written {
        std::int32_t streamIndex = -1;
        StreamLabels labels;
    };
    // Reads the finished file at `path` (a `container`, as messages name it: "MOV") and says,
    // for each stream `written`, the language and flags it lost, one note a stream, advising
    // the extension `keeping` (".mkv") that holds them.
    static std::vector<std::string> NoteLost(const std::string& path, const std::string& container,
                                             const std::string& keeping, const std::vector<Written>& written);
};

} // namespace media
