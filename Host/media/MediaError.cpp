/*
 * Composes the message and keeps its parts, so that ForPath can compose it anew for another path.
 */
#include "media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace media {

// The base class is initialized first, so the message reads path before it is moved from.
MediaError::MediaError(Kind kind, std::string path, const std::string& problem, const std::string& advice)
    : std::runtime_error(path + ": " + problem + ". " + advice), kind(kind), path(std::move(path)), problem(problem),
      advice(advice)
{
}

MediaError MediaError::ForPath(std::string otherPath) const
{
    return MediaError(kind, std::move(otherPath), problem, advice);
}

std::string MediaError::DescribeFfmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace media
