#include "MediaSequence.h"

#include <algorithm>
#include <memory>

#include "media/FfmpegAudioSource.h"
#include "media/FfmpegVideoSource.h"
#include "media/MediaProbe.h"

namespace exporting {

using tessera::FrameRate;
using tessera::TickTime;

namespace {
// Channels beyond this are mixed down by the resampler.
constexpr std::uint32_t kMaxChannels = 8;
constexpr std::int32_t kDefaultSampleRate = 48000;
} // namespace

MediaSequence MediaSequence::Open(const std::string& path)
{
    MediaSequence result;
    result.info = media::MediaProbe::Probe(path);
    const media::MediaInfo& info = result.info;

    spindle::SequenceSettings settings;
    settings.name = path;
    if (info.video) {
        settings.videoFrameRate = info.video->frameRate;
        settings.videoFrameRect = plinth::FrameRect{0, 0, info.video->width, info.video->height};
    } else {
        settings.videoFrameRect = plinth::FrameRect{};
    }
    if (!info.audio.empty()) {
        const media::AudioStreamInfo& first = info.audio.front();
        settings.audioFrameRate = FrameRate::FromFramesPerSecond(first.sampleRate > 0 ? first.sampleRate : kDefaultSampleRate);
        settings.audioChannelCount = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(first.channelCount), 1, kMaxChannels);
    }
    result.sequence = spindle::Sequence::Create(settings);
    spindle::Sequence& sequence = *result.sequence;

    hubkit::classref::InterfaceRef<spindle::ITrackItem> videoClip;
    TickTime videoEnd;
    if (info.video) {
        auto source = std::make_shared<media::FfmpegVideoSource>(path);
        const std::uint32_t track = sequence.AddTrack(spindle::kMediaType_Video);
        const std::int64_t frames = source->GetInfo().frameCount;
        videoEnd = TickTime(frames, settings.videoFrameRate);
        if (frames > 0) videoClip = sequence.AddVideoClip(track, TickTime(), videoEnd, TickTime(), std::move(source));
    }
    for (const media::AudioStreamInfo& stream : info.audio) {
        auto source = std::make_shared<media::FfmpegAudioSource>(path, stream.streamIndex, settings.audioFrameRate,
                                                                 settings.audioChannelCount);
        const std::uint32_t track = sequence.AddTrack(spindle::kMediaType_Audio);
        std::int64_t samples = source->GetInfo().sampleFrameCount;
        // Sound beyond the last picture is not exported; in the sequence it would only make the
        // span that is carved to the target longer than what is exported.
        if (videoClip) samples = std::min(samples, videoEnd.ToFrame64(settings.audioFrameRate));
        if (samples <= 0) continue;
        auto clip = sequence.AddAudioClip(track, TickTime(), TickTime(samples, settings.audioFrameRate), TickTime(),
                                          std::move(source));
        if (videoClip) sequence.Link(videoClip, clip);
    }
    return result;
}

} // namespace exporting
