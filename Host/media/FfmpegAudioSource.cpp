#include "media/FfmpegAudioSource.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "media/FfmpegTime.h"

namespace media {

namespace {

// Decoded and dropped before a seek target, for codecs whose frames overlap (AAC, MP3).
constexpr std::int64_t kPrerollTicks = tessera::kTicksPerSecond / 10;
// A forward jump up to this far decodes on rather than seeks.
constexpr std::int64_t kDecodeAheadSeconds = 2;
// Samples kept behind the latest read for small steps back; dropped in batches of as much.
constexpr std::int64_t kKeepBehindSeconds = 1;
// Decoded ahead of the reader, when it is: long enough that the thread decoding it starts
// seldom (every two seconds of sound), short enough to hold little (1.5 MB of 48 kHz stereo).
constexpr std::int64_t kReadAheadSeconds = 4;

std::int32_t FindAudioStreamOrThrow(const InputFile& file, std::int32_t streamIndex)
{
    const std::vector<std::int32_t> audio = file.FindAudioStreams();
    if (streamIndex < 0)
        streamIndex = audio.empty() ? -1 : av_find_best_stream(file.GetContext(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (std::find(audio.begin(), audio.end(), streamIndex) == audio.end())
        throw MediaError(MediaError::Kind::NoStreams, file.GetPath(),
                         streamIndex < 0 ? "has no audio stream" : "has no audio stream #" + std::to_string(streamIndex),
                         "Give a file with an audio stream");
    return streamIndex;
}

std::uint32_t CheckedChannelCount(std::uint32_t channelCount)
{
    if (channelCount == 0) throw std::invalid_argument("FfmpegAudioSource: the channel count must be at least 1");
    return channelCount;
}

} // namespace

FfmpegAudioSource::FfmpegAudioSource(const std::string& path, std::int32_t streamIndex,
                                     const tessera::FrameRate& sampleRate, std::uint32_t channelCount,
                                     Decode decode)
    : file(path),
      streamInfo(file.DescribeAudioStream(FindAudioStreamOrThrow(file, streamIndex))),
      decoder(file, streamInfo.streamIndex),
      timeBase(decoder.GetStream()->time_base),
      frameSize(decoder.GetStream()->codecpar->frame_size),
      sampleRateHertz(SampleRateInHertz(sampleRate)),
      frame(AllocateFrame()),
      outputPointers(CheckedChannelCount(channelCount)),
      buffer(channelCount),
      lowBits(channelCount)
{
    if (decode == Decode::Ahead)
        readAhead.emplace(decoder, std::max<std::int64_t>(1, kReadAheadSeconds * streamInfo.sampleRate));
    info.sampleRate = sampleRate;
    info.channelCount = channelCount;
    const std::int64_t endTicks = (streamInfo.startTime + streamInfo.duration).GetTicks();
    info.sampleFrameCount =
        std::max<std::int64_t>(0, av_rescale_rnd(endTicks, sampleRateHertz, tessera::kTicksPerSecond, AV_ROUND_NEAR_INF));
}

void FfmpegAudioSource::Read(std::int64_t first, std::uint32_t count, float* const* channels)
{
    for (std::uint32_t c = 0; c < info.channelCount; ++c) std::fill(channels[c], channels[c] + count, 0.0f);
    const std::int64_t begin = std::max<std::int64_t>(first, 0);
    const std::int64_t end = std::min<std::int64_t>(first + count, info.sampleFrameCount);
    if (begin >= end) return;

    if (!placed || begin < bufferStart || begin > BufferEnd() + kDecodeAheadSeconds * sampleRateHertz) Seek(begin);
    DecodeUntil(end);

    const std::int64_t from = std::max(begin, bufferStart);
    const std::int64_t to = std::min(end, BufferEnd());
    const std::vector<std::vector<float>>& read = readsLowBits ? lowBits : buffer;
    for (std::uint32_t c = 0; c < info.channelCount && from < to; ++c)
        std::copy(read[c].begin() + (from - bufferStart), read[c].begin() + (to - bufferStart),
                  channels[c] + (from - first));
    DropBefore(begin - kKeepBehindSeconds * sampleRateHertz);
}

void FfmpegAudioSource::Seek(std::int64_t position)
{
    // Back far enough for the preroll and for the alignment Place() may skip.
    const std::int64_t alignmentTicks = AlignmentStep(streamInfo.sampleRate).input * tessera::kTicksPerSecond /
                                        streamInfo.sampleRate;
    const std::int64_t ticks = position * info.sampleRate.GetTicksPerFrame() - kPrerollTicks - alignmentTicks;
    if (readAhead) readAhead->Discard();
    // A codec's state outlasts flushing (AAC's noise generator, its last window shape), and
    // would make the samples after a seek depend on what was decoded before it: however far
    // ahead that was, a seek starts from a codec opened afresh.
    decoder.Reopen();
    decoder.Seek(file.GetOrigin().TimestampAt(ticks, timeBase, AV_ROUND_DOWN));
    for (std::vector<float>& channel : buffer) channel.clear();
    for (std::vector<float>& channel : lowBits) channel.clear();
    // The resampler's history belongs to the old position.
    resampler.reset();
    placed = false;
    ended = false;
}

FfmpegAudioSource::Step FfmpegAudioSource::AlignmentStep(std::int32_t inputRate) const
{
    const std::int64_t common = std::gcd<std::int64_t>(inputRate, sampleRateHertz);
    return {inputRate / common, sampleRateHertz / common};
}

void FfmpegAudioSource::Place(const AVFrame* input)
{
    const std::int64_t pts = input->best_effort_timestamp;
    const std::int64_t ticks = pts == AV_NOPTS_VALUE ? 0 : file.GetOrigin().TicksTo(pts, timeBase);
    std::int64_t position = av_rescale_rnd(ticks, input->sample_rate, tessera::kTicksPerSecond, AV_ROUND_NEAR_INF);
    // A container clock coarser than the samples (Matroska's milliseconds) cannot place a frame
    // to the sample; for a codec of fixed frame size the frame's place from the stream's start can.
    if (frameSize > 0 && av_cmp_q(timeBase, AVRational{1, input->sample_rate}) > 0) {
        const std::int64_t start = av_rescale_rnd(streamInfo.startTime.GetTicks(), input->sample_rate,
                                                  tessera::kTicksPerSecond, AV_ROUND_NEAR_INF);
        const double frames = double(position - start) / double(frameSize);
        position = start + std::llround(frames) * frameSize;
    }
    // Start the resampler on an input sample that falls exactly on an output sample, so that
    // after any seek it computes the very samples an uninterrupted run does.
    const Step step = AlignmentStep(input->sample_rate);
    skipInput = ((-position) % step.input + step.input) % step.input;
    bufferStart = (position + skipInput) / step.input * step.output;
    placed = true;
}

void FfmpegAudioSource::DecodeUntil(std::int64_t end)
{
    while (!ended && (!placed || BufferEnd() < end)) {
        if (!NextFrame()) {
            Resample(nullptr);
            ended = true;
            break;
        }
        if (!placed) Place(frame.get());
        Resample(frame.get());
        av_frame_unref(frame.get());
    }
}

bool FfmpegAudioSource::NextFrame()
{
    return readAhead ? readAhead->Next(frame.get()) : decoder.Next(frame.get());
}

void FfmpegAudioSource::ConfigureResampler(const AVFrame* input)
{
    const AVChannelLayout& layout = input->ch_layout;
    const std::uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    if (resampler && resamplerFormat == input->format && resamplerRate == input->sample_rate &&
        resamplerChannels == layout.nb_channels && resamplerChannelMask == mask)
        return;

    AVChannelLayout inputLayout{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&inputLayout, layout.nb_channels);
    else av_channel_layout_copy(&inputLayout, &layout);
    // As many channels are kept as they are, in their own layout: no remix.
    AVChannelLayout outputLayout{};
    if (inputLayout.nb_channels == int(info.channelCount)) av_channel_layout_copy(&outputLayout, &inputLayout);
    else av_channel_layout_default(&outputLayout, int(info.channelCount));
    SwrContext* made = nullptr;
    int result = swr_alloc_set_opts2(&made, &outputLayout, AV_SAMPLE_FMT_FLTP, sampleRateHertz, &inputLayout,
                                     AVSampleFormat(input->format), input->sample_rate, 0, nullptr);
    resampler.reset(made);
    // A mix down keeps the level of what is common to the channels (stereo to mono is the
    // mean, not the sum); a mono stream plays at full level on every channel it is spread to.
    if (result >= 0) result = av_opt_set_double(made, "rematrix_maxval", 1.0, 0);
    if (result >= 0 && layout.nb_channels == 1 && info.channelCount > 1) {
        const std::vector<double> spread(info.channelCount, 1.0);
        result = swr_set_matrix(made, spread.data(), 1);
    }
    if (result >= 0) result = swr_init(made);
    av_channel_layout_uninit(&outputLayout);
    av_channel_layout_uninit(&inputLayout);
    if (result < 0) {
        resampler.reset();
        throw file.UnreadableStream(streamInfo.streamIndex,
                                    "cannot be resampled (" + MediaError::DescribeFfmpegError(result) + ")",
                                    InputFile::Remedy::Convert);
    }
    resamplerFormat = input->format;
    resamplerRate = input->sample_rate;
    resamplerChannels = layout.nb_channels;
    resamplerChannelMask = mask;
}

void FfmpegAudioSource::Resample(const AVFrame* input)
{
    if (input != nullptr) ConfigureResampler(input);
    if (!resampler) return;
    int inputCount = 0;
    int skipped = 0;
    if (input != nullptr) {
        skipped = int(std::min<std::int64_t>(skipInput, input->nb_samples));
        skipInput -= skipped;
        inputCount = input->nb_samples - skipped;
        if (inputCount == 0) return;
        const AVSampleFormat format = AVSampleFormat(input->format);
        const bool planar = av_sample_fmt_is_planar(format);
        const int planes = planar ? input->ch_layout.nb_channels : 1;
        const std::size_t offset = std::size_t(skipped) * std::size_t(av_get_bytes_per_sample(format)) *
                                   std::size_t(planar ? 1 : input->ch_layout.nb_channels);
        inputPointers.resize(std::size_t(planes));
        for (int p = 0; p < planes; ++p) inputPointers[std::size_t(p)] = input->extended_data[p] + offset;
    }
    const int capacity = swr_get_out_samples(resampler.get(), inputCount);
    if (capacity <= 0) return;
    const std::size_t size = buffer.front().size();
    for (std::uint32_t c = 0; c < info.channelCount; ++c) {
        buffer[c].resize(size + std::size_t(capacity));
        outputPointers[c] = reinterpret_cast<std::uint8_t*>(buffer[c].data() + size);
    }
    const int produced = swr_convert(resampler.get(), outputPointers.data(), capacity,
                                     input != nullptr ? inputPointers.data() : nullptr, inputCount);
    for (std::vector<float>& channel : buffer) channel.resize(size + std::size_t(std::max(produced, 0)));
    KeepLowBits(produced == inputCount ? input : nullptr, skipped, std::max(produced, 0), size);
}

void FfmpegAudioSource::KeepLowBits(const AVFrame* input, int offset, int count, std::size_t from)
{
    const AVSampleFormat format = input != nullptr ? AVSampleFormat(input->format) : AV_SAMPLE_FMT_NONE;
    const bool kept = av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_S32 && input->sample_rate == sampleRateHertz &&
                      input->ch_layout.nb_channels == int(info.channelCount);
    const bool planar = av_sample_fmt_is_planar(format);
    constexpr double kScale = 2147483648.0;
    for (std::uint32_t c = 0; c < info.channelCount; ++c) {
        std::vector<float>& low = lowBits[c];
        low.resize(from + std::size_t(count), 0.0f);
        if (!kept) continue;
        const auto* samples = reinterpret_cast<const std::int32_t*>(input->extended_data[planar ? c : 0]);
        const std::size_t step = planar ? 1 : info.channelCount;
        for (int j = 0; j < count; ++j) {
            const std::int32_t sample = samples[(std::size_t(offset) + std::size_t(j)) * step + (planar ? 0 : c)];
            const double rest = double(sample) - double(buffer[c][from + std::size_t(j)]) * kScale;
            low[from + std::size_t(j)] = float(rest / kScale);
        }
    }
}

void FfmpegAudioSource::DropBefore(std::int64_t position)
{
    const std::int64_t excess = std::min(position, BufferEnd()) - bufferStart;
    if (excess < kKeepBehindSeconds * sampleRateHertz) return;
    for (std::vector<float>& channel : buffer) channel.erase(channel.begin(), channel.begin() + excess);
    for (std::vector<float>& channel : lowBits) channel.erase(channel.begin(), channel.begin() + excess);
    bufferStart += excess;
}

} // namespace media
