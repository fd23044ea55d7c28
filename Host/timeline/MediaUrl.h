// Media paths as the interchange formats write them: file URLs with the characters that URLs
// reserve percent-encoded ("file:///media/my%20clip.mov"), and back.
#pragma once

#include <string>
#include <string_view>

namespace timeline {

class MediaUrl {
public:
    // `path` made absolute, as a file URL; `host` goes between "file://" and the path
    // ("localhost" for the formats that want one).
    static std::string FromPath(const std::string& path, std::string_view host = "");
    // The local path a file URL or plain path names; a relative path is taken from `folder`.
    // Empty when `url` names something other than a local file (http:, ...).
    static std::string ToPath(std::string_view url, const std::string& folder);
};

} // namespace timeline
