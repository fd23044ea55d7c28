#include "media/MediaProbe.h"

#include <algorithm>
#include <optional>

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
    info.metadata = file.GetMetadata();
    info.subtitles = file.DescribeSubtitleStreams();
    info.uncarried = file.DescribeUncarriedStreams();
    for (const std::int32_t stream : file.FindAudioStreams()) info.audio.push_back(file.DescribeAudioStream(stream));
    if (const std::int32_t video = file.FindVideoStream(); video >= 0) info.video = file.DescribeVideoStream(video);
    // From the earliest start of a stream to the latest end; the container's own length counts
    // from 0 in some formats, whatever time the file starts at.
    std::optional<tessera::TickTime> first;
    tessera::TickTime last;
    if (info.video) {
        first = tessera::TickTime();
        last = info.video->duration;
    }
    for (const AudioStreamInfo& audio : info.audio) {
        first = first ? std::min(*first, audio.startTime) : audio.startTime;
        last = std::max(last, audio.startTime + audio.duration);
    }
    if (first && last > *first) info.duration = last - *first;
    return info;
}

} // namespace media
