// Media headers through the probe: the input is written to a file and probed. Every file gives
// a description or raises MediaError, and what a description says is usable: sizes, rates and
// channel counts positive, counts and durations never negative.
#include <cstddef>
#include <cstdint>

#include "Require.h"
#include "ScratchFolder.h"
#include "media/MediaError.h"
#include "media/MediaLog.h"
#include "media/MediaProbe.h"

namespace {

using KerfixFuzz::Require;

const KerfixFuzz::ScratchFolder folder("probe-fuzz");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    media::MediaLog::SetLevel(media::MediaLog::Level::Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    media::MediaInfo info;
    try {
        info = media::MediaProbe::Probe(folder.Write("input", data, size));
    } catch (const media::MediaError&) {
        return 0;
    }
    Require(info.video || !info.audio.empty(), "a description has a stream");
    Require(info.duration >= tessera::TickTime(), "the file's duration is not negative");
    if (info.video) {
        const media::VideoStreamInfo& video = *info.video;
        Require(video.width > 0 && video.height > 0, "a picture has a size");
        Require(video.frameRateNumerator > 0 && video.frameRateDenominator > 0, "a video has a frame rate");
        Require(video.frameRate.GetTicksPerFrame() > 0, "a video frame lasts some ticks");
        Require(video.frameCount >= 0 && video.duration >= tessera::TickTime(), "a video's length is not negative");
    }
    for (const media::AudioStreamInfo& audio : info.audio) {
        Require(audio.sampleRate > 0 && audio.channelCount > 0, "audio has a sample rate and channels");
        Require(audio.duration >= tessera::TickTime(), "an audio stream's length is not negative");
    }
    return 0;
}
