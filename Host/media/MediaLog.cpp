#include "media/MediaLog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace media {

void MediaLog::SetLevel(Level level)
{
    switch (level) {
    case Level::Quiet: av_log_set_level(AV_LOG_QUIET); break;
    case Level::Errors: av_log_set_level(AV_LOG_ERROR); break;
    case Level::Warnings: av_log_set_level(AV_LOG_WARNING); break;
    case Level::Information: av_log_set_level(AV_LOG_INFO); break;
    }
}

} // namespace media
