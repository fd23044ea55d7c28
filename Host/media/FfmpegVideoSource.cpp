#include "media/FfmpegVideoSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "media/FfmpegTime.h"

namespace media {

namespace {

// Decoding on is cheaper than seeking unless the keyframe before the target lies at least this
// far beyond the current picture; without an index, unless the target does.
constexpr std::int64_t kSeekPastKeyframeTicks = tessera::kTicksPerSecond;
constexpr std::int64_t kSeekWithoutIndexTicks = 10 * tessera::kTicksPerSecond;
// How much further back each new try seeks when a seek lands after the target.
constexpr std::int64_t kSeekBackoffTicks = tessera::kTicksPerSecond;

std::int32_t FindVideoStreamOrThrow(const InputFile& file)
{
    const std::int32_t stream = file.FindVideoStream();
    if (stream < 0)
        throw MediaError(MediaError::Kind::NoStreams, file.GetPath(), "has no video stream",
                         "Give a file with a video stream, or use it as audio only");
    return stream;
}

} // namespace

FfmpegVideoSource::FfmpegVideoSource(const std::string& path)
    : file(path),
      streamInfo(file.DescribeVideoStream(FindVideoStreamOrThrow(file))),
      decoder(file, streamInfo.streamIndex),
      originTicks(file.GetOriginTicks())
{
    info.width = streamInfo.width;
    info.height = streamInfo.height;
    info.frameRate = streamInfo.frameRate;
    info.frameCount = streamInfo.frameCount;
    if (!sws_isSupportedInput(decoder.GetCodec()->pix_fmt))
        throw file.UnreadableStream(streamInfo.streamIndex, "decodes to pictures that cannot be converted");
    SeekTo(0);
    if (!current) throw file.UnreadableStream(streamInfo.streamIndex, "gives no picture: its data cannot be decoded");
}

std::shared_ptr<const IPicture> FfmpegVideoSource::PictureAt(const tessera::TickTime& sourceTime)
{
    if (sourceTime < tessera::TickTime::kZero) return nullptr;
    const std::int64_t frame = sourceTime.ToFrame64(info.frameRate);
    if (frame >= info.frameCount) return nullptr;
    const std::int64_t ticksPerFrame = info.frameRate.GetTicksPerFrame();
    const std::int64_t target = frame * ticksPerFrame + ticksPerFrame / 2;
    if (ShouldSeek(target)) SeekTo(target);
    else AdvanceTo(target);
    return current ? current->picture : nullptr;
}

std::optional<FfmpegVideoSource::Decoded> FfmpegVideoSource::DecodeNext()
{
    FramePtr frame = AllocateFrame();
    if (!decoder.Next(frame.get())) return std::nullopt;
    const std::int64_t pts = frame->best_effort_timestamp;
    Decoded decoded;
    if (pts != AV_NOPTS_VALUE) decoded.time = TimestampToTicks(pts, decoder.GetStream()->time_base) - originTicks;
    else if (next) decoded.time = next->time + info.frameRate.GetTicksPerFrame();
    else if (current) decoded.time = current->time + info.frameRate.GetTicksPerFrame();
    decoded.picture = std::make_shared<const FfmpegPicture>(std::move(frame));
    return decoded;
}

bool FfmpegVideoSource::ShouldSeek(std::int64_t target) const
{
    if (!current || target < current->time) return true;
    if (!next || target < next->time) return false;
    std::int64_t keyframe = 0;
    const AVStream* stream = decoder.GetStream();
    if (decoder.FindKeyframeBefore(TicksToTimestamp(originTicks + target, stream->time_base, AV_ROUND_DOWN), keyframe))
        return TimestampToTicks(keyframe, stream->time_base) - originTicks > current->time + kSeekPastKeyframeTicks;
    return target > current->time + kSeekWithoutIndexTicks;
}

void FfmpegVideoSource::SeekTo(std::int64_t target)
{
    const AVRational timeBase = decoder.GetStream()->time_base;
    std::int64_t seekTime = target;
    for (std::int64_t backoff = kSeekBackoffTicks;; backoff *= 2) {
        decoder.Seek(TicksToTimestamp(originTicks + seekTime, timeBase, AV_ROUND_DOWN));
        next.reset();
        current = DecodeNext();
        // Landing after the target means the seek found no keyframe early enough: try again
        // further back, down to the start, where the first picture holds for earlier times.
        if (seekTime <= 0 || (current && current->time <= target)) break;
        seekTime = std::max<std::int64_t>(0, target - backoff);
    }
    if (!current) return;
    next = DecodeNext();
    AdvanceTo(target);
}

void FfmpegVideoSource::AdvanceTo(std::int64_t target)
{
    while (next && next->time <= target) {
        current = std::move(next);
        next = DecodeNext();
    }
}

} // namespace media
