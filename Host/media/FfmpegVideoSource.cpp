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
// How much further back each new try seeks when a seek lands after the target; the last try
// seeks this far before the start.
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
      decoder(file, streamInfo.streamIndex)
{
    info.width = streamInfo.width;
    info.height = streamInfo.height;
    info.frameRate = streamInfo.frameRate;
    info.frameCount = streamInfo.frameCount;
    if (!sws_isSupportedInput(decoder.GetCodec()->pix_fmt))
        throw file.UnreadableStream(streamInfo.streamIndex, "decodes to pictures that cannot be converted",
                                    InputFile::Remedy::Convert);
    const AVStream* stream = decoder.GetStream();
    const AVCodecDescriptor* codec = avcodec_descriptor_get(stream->codecpar->codec_id);
    if (codec != nullptr && (codec->props & AV_CODEC_PROP_INTRA_ONLY)) {
        try {
            packetDecoder = std::make_shared<const PacketDecoder>(CopyCodecParameters(*stream->codecpar),
                                                                  stream->time_base.num, stream->time_base.den);
        } catch (const std::runtime_error& error) {
            throw file.UnreadableStream(streamInfo.streamIndex, std::string("cannot be decoded (") + error.what() + ")",
                                        InputFile::Remedy::Convert);
        }
    }
    SeekTo(0);
    // Read as packets, the first picture is decoded here all the same, to refuse a stream that
    // gives none before any work.
    const auto* first = current ? static_cast<const FfmpegPicture*>(current->picture.get()) : nullptr;
    if (!first || (packetDecoder && !packetDecoder->Decode(*first->GetSourcePacket().packet)))
        throw file.UnreadableStream(streamInfo.streamIndex, "gives no picture: its data cannot be decoded",
                                    InputFile::Remedy::CheckFile);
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

void FfmpegVideoSource::SetDecoding(Decoding decoding)
{
    decoder.SetDecoding(decoding);
    this->decoding = decoding;
    current.reset();
    next.reset();
}

std::optional<FfmpegVideoSource::Decoded> FfmpegVideoSource::DecodeNext()
{
    if (packetDecoder && decoding == Decoding::Exact) return ReadNext();
    FramePtr frame = AllocateFrame();
    if (!decoder.Next(frame.get())) return std::nullopt;
    Decoded decoded;
    decoded.time = TimeOf(frame->best_effort_timestamp);
    SourcePacket packet = decoder.TakePacketOf(*frame);
    decoded.picture = std::make_shared<const FfmpegPicture>(std::move(frame), decoding, std::move(packet));
    return decoded;
}

std::optional<FfmpegVideoSource::Decoded> FfmpegVideoSource::ReadNext()
{
    SourcePacket packet = decoder.NextPacket();
    if (!packet.packet) return std::nullopt;
    Decoded decoded;
    decoded.time = TimeOf(packet.packet->pts != AV_NOPTS_VALUE ? packet.packet->pts : packet.packet->dts);
    decoded.picture = std::make_shared<const FfmpegPicture>(std::move(packet), packetDecoder, info.width, info.height);
    return decoded;
}

std::int64_t FfmpegVideoSource::TimeOf(std::int64_t timestamp)
{
    lastDecodedTime = timestamp != AV_NOPTS_VALUE ? file.GetOrigin().TicksTo(timestamp, decoder.GetStream()->time_base)
                                                  : lastDecodedTime + info.frameRate.GetTicksPerFrame();
    return lastDecodedTime;
}

bool FfmpegVideoSource::ShouldSeek(std::int64_t target) const
{
    if (!current || target < current->time) return true;
    if (!next || target < next->time) return false;
    std::int64_t keyframe = 0;
    const AVStream* stream = decoder.GetStream();
    const TimeOrigin& origin = file.GetOrigin();
    if (decoder.FindKeyframeBefore(origin.TimestampAt(target, stream->time_base, AV_ROUND_DOWN), keyframe))
        return origin.TicksTo(keyframe, stream->time_base) > current->time + kSeekPastKeyframeTicks;
    return target > current->time + kSeekWithoutIndexTicks;
}

void FfmpegVideoSource::SeekTo(std::int64_t target)
{
    const AVRational timeBase = decoder.GetStream()->time_base;
    std::int64_t seekTime = target;
    bool retriedGap = false;
    for (std::int64_t backoff = kSeekBackoffTicks;; backoff *= 2) {
        const std::int64_t timestamp = file.GetOrigin().TimestampAt(seekTime, timeBase, AV_ROUND_DOWN);
        decoder.Seek(timestamp);
        next.reset();
        current = DecodeNext();
        if (current) {
            next = DecodeNext();
            AdvanceTo(target);
        }
        // A seek can land after the target (MPEG-TS seeks by the timestamps of keyframe packets;
        // an open GOP starts with pictures from before its keyframe): try again further back,
        // the last time from before the start, which every demuxer takes as the start; there the
        // first picture holds for earlier times.
        const bool landedAfter = !current || current->time > target;
        const bool gap = !landedAfter && !retriedGap && ShowsGapAt(target);
        if (seekTime < 0 || (!landedAfter && !gap)) return;
        if (gap) {
            // Once, from the keyframe before the one this seek used.
            retriedGap = true;
            std::int64_t keyframe = 0;
            if (decoder.FindKeyframeBefore(timestamp, keyframe) && decoder.FindKeyframeBefore(keyframe - 1, keyframe))
                seekTime = file.GetOrigin().TicksTo(keyframe, timeBase);
            else seekTime -= kSeekBackoffTicks;
        } else {
            seekTime = target - backoff;
        }
        seekTime = std::max(-kSeekBackoffTicks, seekTime);
    }
}

bool FfmpegVideoSource::ShowsGapAt(std::int64_t target) const
{
    // Started at a keyframe that is no clean start (an open GOP's), the decoder drops pictures
    // it has not seen recover: the stream seems to end early, or at a constant rate, to skip
    // a picture.
    const std::int64_t ticksPerFrame = info.frameRate.GetTicksPerFrame();
    if (!next) return target - current->time >= ticksPerFrame;
    return !streamInfo.variableFrameRate && next->time - current->time > ticksPerFrame + ticksPerFrame / 2;
}

void FfmpegVideoSource::AdvanceTo(std::int64_t target)
{
    while (next && next->time <= target) {
        current = std::move(next);
        next = DecodeNext();
    }
}

} // namespace media
