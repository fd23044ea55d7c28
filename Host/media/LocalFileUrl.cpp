/*
 * Builds the URL and the open options that together hold FFmpeg to one local file.
 */
#include "media/LocalFileUrl.h"

#include <filesystem>

extern "C" {
#include <libavutil/dict.h>
}

namespace media {

std::string LocalFileUrl::For(const std::string& path)
{
    std::error_code error;
    // When no absolute path can be had, the path goes in as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return "file:" + (error ? path : absolute.string());
}

AVDictionary* LocalFileUrl::OnlyFileProtocol()
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    return options;
}

} // namespace media
