#include "media/MediaProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/FfmpegTime.h"
#include "media/InputFile.h"

namespace media {

MediaInfo MediaProbe::Probe(const std::string& path)
{
    InputFile file(path);
    const AVFormatContext* context = file.GetContext();
    MediaInfo info;
    info.path = path;
    info.container = context->iformat->name;
    // A damaged header may give a negative or an endless length: unknown, as when it gives none.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        info.duration = tessera::TickTime::FromTicks(HeaderTimestampToTicks(context->duration, AV_TIME_BASE_Q));
    for (const std::int32_t stream : file.FindAudioStreams()) info.audio.push_back(file.DescribeAudioStream(stream));
    if (const std::int32_t video = file.FindVideoStream(); video >= 0) info.video = file.DescribeVideoStream(video);
    return info;
}

} // namespace media
