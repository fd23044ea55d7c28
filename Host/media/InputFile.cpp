#include "media/InputFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

#include "media/FfmpegTime.h"
#include "media/LocalFileUrl.h"

namespace media {

namespace {
constexpr const char* kConvertAdvice = "Convert it first, for example with: ffmpeg -i INPUT -c:v libx264 -c:a aac OUTPUT.mp4";
constexpr const char* kCheckFileAdvice = "Check that the file is complete and not damaged";
// A file cut short is refused whatever its container: what it still holds is a file of its own.
constexpr const char* kCutShortAdvice =
    "Check that the file is complete; to carve what it holds, copy that into a file of its own first, for "
    "example with: ffmpeg -i INPUT -c copy OUTPUT.mkv";
// Packets read to tell a variable frame rate from a constant one.
constexpr int kRatePackets = 240;

// The samples at the end of an audio packet that its decoder drops (the encoder's padding
// after the sound, as Matroska records it), in ticks.
std::int64_t DiscardedAtEndTicks(const AVPacket& packet, int sampleRate)
{
    std::size_t size = 0;
    const std::uint8_t* skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (skip == nullptr || size < 8 || sampleRate <= 0) return 0;
    const std::int64_t ticks = av_rescale(AV_RL32(skip + 4), tessera::kTicksPerSecond, sampleRate);
    return std::clamp<std::int64_t>(ticks, 0, kLongestHeaderTicks);
}
// Every tag but those in `leftOut`, keys in lower case.
std::map<std::string, std::string> LowerCaseTags(const AVDictionary* dictionary, const std::set<std::string>& leftOut)
{
    std::map<std::string, std::string> tags;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        std::string key = entry->key;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (leftOut.count(key) == 0) tags.emplace(std::move(key), entry->value);
    }
    return tags;
}

std::string Tag(const AVDictionary* tags, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
    // Matroska marks a stream of no stated language "und".
    if (entry == nullptr || std::string(entry->value) == "und") return {};
    return entry->value;
}

// The timecode a data stream holds as a timecode track (MOV's and MP4's tmcd), or nothing.
std::string TimecodeOfTrack(const AVStream& stream)
{
    return stream.codecpar->codec_type == AVMEDIA_TYPE_DATA ? Tag(stream.metadata, "timecode") : std::string();
}

// The grid a variable-rate stream is conformed to: the common rate it was shot at where it names
// one at or above its average (a phone dropping pictures in low light, a screen recording that
// leaves out pictures that do not change), its pictures held over the drops, as editors conform
// such clips; else its average rate, snapped to a common one within 1 %.
AVRational VariableStreamGrid(const AVStream& stream)
{
    const AVRational average = stream.avg_frame_rate, real = stream.r_frame_rate;
    const bool averageKnown = average.num > 0 && average.den > 0;
    if (real.num > 0 && real.den > 0 && (!averageKnown || av_q2d(real) >= av_q2d(average))) {
        const AVRational common = SnapToCommonRate(real, 0.001);
        if (IsCommonRate(common)) return common;
    }
    return SnapToCommonRate(averageKnown ? average : real, 0.01);
}

StreamLabels Labels(const AVStream& stream)
{
    return {Tag(stream.metadata, "language"), Tag(stream.metadata, "title"), stream.disposition};
}

// A damaged file may leave any number in a field FFmpeg declares as an enumeration: it is read
// as the number it holds before it is trusted.
template <class Enum>
int NumberIn(const Enum& field)
{
    static_assert(sizeof(Enum) == sizeof(int));
    int value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// FFmpeg's name of an enumerated picture property; empty when unspecified or unknown.
template <class Enum>
std::string NameOf(const Enum& field, int count, int unspecified, const char* (*name)(Enum))
{
    const int value = NumberIn(field);
    if (value < 0 || value >= count || value == unspecified) return std::string();
    const char* text = name(static_cast<Enum>(value));
    return text == nullptr ? std::string() : std::string(text);
}

PictureProperties DescribePicture(const AVStream& stream, const AVPixFmtDescriptor& pixels)
{
    const AVCodecParameters& parameters = *stream.codecpar;
    PictureProperties picture;
    if (const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const auto* values = reinterpret_cast<const std::int32_t*>(matrix);
        picture.displayMatrix.assign(values, values + 9);
    }
    static constexpr const char* kFieldOrders[] = {"", "progressive", "tt", "bb", "tb", "bt"};
    if (const int order = NumberIn(parameters.field_order); order >= 0 && order < int(std::size(kFieldOrders)))
        picture.fieldOrder = kFieldOrders[order];
    picture.colorPrimaries =
        NameOf(parameters.color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED, av_color_primaries_name);
    picture.colorTransfer = NameOf(parameters.color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED, av_color_transfer_name);
    picture.colorSpace = NameOf(parameters.color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED, av_color_space_name);
    picture.colorRange = NameOf(parameters.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED, av_color_range_name);
    if (!(pixels.flags & AV_PIX_FMT_FLAG_RGB) && pixels.nb_components >= 3) {
        picture.chromaShiftX = pixels.log2_chroma_w;
        picture.chromaShiftY = pixels.log2_chroma_h;
    }
    return picture;
}

} // namespace

std::map<std::string, std::string> InputFile::GetMetadata() const
{
    // What a muxer writes of its own describes this file, not the one made from it.
    static const std::set<std::string> kMuxerTags{"major_brand", "minor_version", "compatible_brands", "encoder",
                                                  "duration"};
    return LowerCaseTags(context->metadata, kMuxerTags);
}

InputFile::InputFile(const std::string& path) : path(path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw MediaError(MediaError::Kind::MissingFile, path, "no such file", "Check the path");
    if (std::filesystem::is_directory(status))
        throw MediaError(MediaError::Kind::NotMedia, path, "is a folder, not a media file", "Give a video or audio file");
    // A FIFO or a device would block the open, or never end.
    if (!std::filesystem::is_regular_file(status))
        throw MediaError(MediaError::Kind::NotMedia, path, "is not a regular file (a pipe, device or socket)",
                         "Give a video or audio file");
    if (std::filesystem::file_size(path, error) == 0)
        throw MediaError(MediaError::Kind::NotMedia, path, "is empty (0 bytes)", "Give a video or audio file");

    AVFormatContext* opened = nullptr;
    AVDictionary* options = LocalFileUrl::OnlyFileProtocol();
    const int result = avformat_open_input(&opened, LocalFileUrl::For(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        if (result == AVERROR(ENOENT))
            throw MediaError(MediaError::Kind::MissingFile, path, "no such file", "Check the path");
        if (result == AVERROR(EACCES))
            throw MediaError(MediaError::Kind::NotMedia, path, "permission denied", "Check who may read it");
        throw MediaError(MediaError::Kind::NotMedia, path,
                         "is not a media file FFmpeg can read, or is cut short or damaged (" +
                             MediaError::DescribeFfmpegError(result) + ")",
                         "Give a video or audio file such as MP4, MOV or MKV");
    }
    context.reset(opened);
    if (const int result = avformat_find_stream_info(context.get(), nullptr); result < 0)
        throw MediaError(MediaError::Kind::NotMedia, path,
                         "its streams cannot be read (" + MediaError::DescribeFfmpegError(result) + ")",
                         kCheckFileAdvice);
    if (FindVideoStream() < 0 && FindAudioStreams().empty())
        throw MediaError(MediaError::Kind::NoStreams, path, "has no video and no audio stream",
                         "Give a file with a video or an audio stream");
    continuous = ContinuousTimestamps::Find(context.get(), path);
    origin = FindOrigin();
}

bool InputFile::ReadPacket(AVPacket* packet)
{
    if (av_read_frame(context.get(), packet) < 0) return false;
    if (continuous) continuous->Adjust(*packet, context->streams[packet->stream_index]->time_base);
    return true;
}

void InputFile::Seek(std::int32_t streamIndex, std::int64_t timestamp)
{
    if (continuous) {
        // The file's own timestamps say nothing of where a continuous time lies.
        av_seek_frame(context.get(), -1, continuous->KeyframePositionBefore(streamIndex, timestamp), AVSEEK_FLAG_BYTE);
        return;
    }
    if (avformat_seek_file(context.get(), streamIndex, INT64_MIN, timestamp, timestamp, 0) < 0)
        avformat_seek_file(context.get(), streamIndex, INT64_MIN, INT64_MIN, INT64_MAX, 0);
}

bool InputFile::FindKeyframeBefore(std::int32_t streamIndex, std::int64_t timestamp, std::int64_t& keyframe) const
{
    if (continuous) return continuous->FindKeyframeBefore(streamIndex, timestamp, keyframe);
    AVStream* stream = context->streams[streamIndex];
    const int index = av_index_search_timestamp(stream, timestamp, AVSEEK_FLAG_BACKWARD);
    if (index < 0) return false;
    keyframe = avformat_index_get_entry(stream, index)->timestamp;
    return true;
}

std::int32_t InputFile::FindVideoStream() const
{
    const int best = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0 || (context->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC)) return -1;
    return best;
}

std::vector<std::int32_t> InputFile::FindAudioStreams() const
{
    std::vector<std::int32_t> streams;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) streams.push_back(std::int32_t(i));
    return streams;
}

std::vector<Chapter> InputFile::DescribeChapters() const
{
    struct Span {
        std::int64_t start;
        std::int64_t end;
        const AVChapter* chapter;
    };
    std::vector<Span> spans;
    // Chapters that all end before the first picture count from the file's start: ffmpeg keeps
    // them there when it moves a file's timestamps (-output_ts_offset).
    const auto endsBeforeOrigin = [this](const AVChapter* chapter) {
        const std::int64_t end = origin.TicksTo(chapter->end, chapter->time_base);
        return end == std::numeric_limits<std::int64_t>::min() || end <= 0;
    };
    const bool fromFileStart = std::all_of(context->chapters, context->chapters + context->nb_chapters, endsBeforeOrigin);
    for (unsigned i = 0; i < context->nb_chapters; ++i) {
        const AVChapter* chapter = context->chapters[i];
        if (chapter->time_base.num <= 0 || chapter->time_base.den <= 0) continue;
        const std::int64_t start = fromFileStart ? HeaderTimestampToTicks(chapter->start, chapter->time_base)
                                                 : HeaderTicksAfterOrigin(chapter->start, chapter->time_base);
        const std::int64_t end = fromFileStart ? HeaderTimestampToTicks(chapter->end, chapter->time_base)
                                               : HeaderTicksAfterOrigin(chapter->end, chapter->time_base);
        if (start < end) spans.push_back({start, end, chapter});
    }
    std::vector<Chapter> chapters;
    for (const Span& span : spans) {
        // A first picture a little after the container's 0 (an MKV of B-frames) leaves the
        // first chapter starting a little before it.
        if (span.end <= 0) continue;
        chapters.push_back({tessera::TickTime::FromTicks(std::max<std::int64_t>(span.start, 0)),
                            tessera::TickTime::FromTicks(span.end), LowerCaseTags(span.chapter->metadata, {})});
    }
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
    return chapters;
}

std::vector<SubtitleStreamInfo> InputFile::DescribeSubtitleStreams() const
{
    std::vector<SubtitleStreamInfo> subtitles;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        subtitles.push_back({std::int32_t(i), avcodec_get_name(stream->codecpar->codec_id), Labels(*stream)});
    }
    return subtitles;
}

std::vector<AttachedStreamInfo> InputFile::DescribeAttachedStreams() const
{
    std::vector<AttachedStreamInfo> attached;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const std::string kind = KindOf(std::int32_t(i));
        if (kind == kAttachment || kind == kCoverPicture)
            attached.push_back({std::int32_t(i), kind == kCoverPicture, DescribeStream(std::int32_t(i))});
    }
    return attached;
}

std::vector<std::string> InputFile::DescribeUncarriedStreams(const std::string& carriedTimecode) const
{
    const std::int32_t video = FindVideoStream();
    std::vector<std::string> uncarried;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const std::string kind = KindOf(std::int32_t(i));
        if (std::int32_t(i) == video || kind == "audio" || kind == "subtitle" || kind == kAttachment ||
            kind == kCoverPicture)
            continue;
        // The text track an MP4 or MOV keeps its chapters in: FFmpeg reads it as the chapters
        // and leaves it out of reading.
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_id == AV_CODEC_ID_BIN_DATA && stream->discard == AVDISCARD_ALL &&
            context->nb_chapters > 0)
            continue;
        if (!carriedTimecode.empty() && TimecodeOfTrack(*stream) == carriedTimecode) continue;
        uncarried.push_back(DescribeStream(std::int32_t(i)));
    }
    return uncarried;
}

std::string InputFile::KindOf(std::int32_t streamIndex) const
{
    const AVStream* stream = context->streams[streamIndex];
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return kCoverPicture;
    const char* kind = av_get_media_type_string(stream->codecpar->codec_type);
    return kind != nullptr ? kind : "unknown";
}

std::string InputFile::DescribeStream(std::int32_t streamIndex) const
{
    const AVStream* stream = context->streams[streamIndex];
    if (const std::string timecode = TimecodeOfTrack(*stream); !timecode.empty())
        return "timecode track #" + std::to_string(streamIndex) + " (" + timecode + ")";
    // An attachment is best known by its name.
    const std::string name = Tag(stream->metadata, "filename");
    return KindOf(streamIndex) + " stream #" + std::to_string(streamIndex) + " (" +
           (name.empty() ? avcodec_get_name(stream->codecpar->codec_id) : name) + ")";
}

const AVStream& InputFile::RequireStream(std::int32_t streamIndex, const std::string& kind) const
{
    if (streamIndex < 0 || unsigned(streamIndex) >= context->nb_streams || KindOf(streamIndex) != kind)
        throw MediaError(MediaError::Kind::NoStreams, path,
                         "has no " + kind + " stream #" + std::to_string(streamIndex),
                         "Give a file with that " + kind + " stream");
    return *context->streams[streamIndex];
}

std::map<std::string, std::string> InputFile::GetStreamTags(std::int32_t streamIndex) const
{
    return LowerCaseTags(context->streams[streamIndex]->metadata, {});
}

TimeOrigin InputFile::FindOrigin() const
{
    const auto startOf = [this](std::int32_t streamIndex) {
        const AVStream* stream = context->streams[streamIndex];
        std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        std::int64_t end = 0;
        if (continuous) continuous->FindExtent(streamIndex, start, end);
        return start;
    };
    if (const std::int32_t video = FindVideoStream(); video >= 0)
        return TimeOrigin(startOf(video), context->streams[video]->time_base);
    std::optional<std::int32_t> earliest;
    for (const std::int32_t audio : FindAudioStreams())
        if (!earliest || av_compare_ts(startOf(audio), context->streams[audio]->time_base, startOf(*earliest),
                                       context->streams[*earliest]->time_base) < 0)
            earliest = audio;
    return earliest ? TimeOrigin(startOf(*earliest), context->streams[*earliest]->time_base) : TimeOrigin();
}

std::int64_t InputFile::HeaderTicksAfterOrigin(std::int64_t timestamp, AVRational timeBase) const
{
    const std::int64_t ticks = origin.TicksTo(timestamp, timeBase);
    return ticks >= -kLongestHeaderTicks && ticks <= kLongestHeaderTicks ? ticks : 0;
}

std::int64_t InputFile::StreamStartTicks(std::int32_t streamIndex) const
{
    const AVStream* stream = context->streams[streamIndex];
    std::int64_t start = 0, end = 0;
    if (continuous && continuous->FindExtent(streamIndex, start, end))
        return HeaderTicksAfterOrigin(start, stream->time_base);
    return stream->start_time == AV_NOPTS_VALUE ? 0 : HeaderTicksAfterOrigin(stream->start_time, stream->time_base);
}

std::int64_t InputFile::StreamDurationTicks(std::int32_t streamIndex, std::int64_t lastPacketTicks)
{
    const AVStream* stream = context->streams[streamIndex];
    // Over a jump of the clock the stream's own length (its last time less its first) is wrong.
    if (std::int64_t start = 0, end = 0; continuous && continuous->FindExtent(streamIndex, start, end))
        return std::max<std::int64_t>(0, HeaderTicksAfterOrigin(end, stream->time_base) - StreamStartTicks(streamIndex));
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return HeaderTimestampToTicks(stream->duration, stream->time_base);
    const std::int64_t start = StreamStartTicks(streamIndex);
    std::int64_t end = MeasureStreamEndTicks(streamIndex, lastPacketTicks);
    // Matroska's length is the end of its last frame counted from time 0, whatever time the
    // file starts at; it is exact where a packet's end is not (sound padded to a whole packet).
    if (std::string(context->iformat->name) == "matroska,webm" && context->duration != AV_NOPTS_VALUE) {
        const std::int64_t recordedEnd = HeaderTicksAfterOrigin(context->duration, AV_TIME_BASE_Q);
        if (recordedEnd > start && recordedEnd < end) end = recordedEnd;
    }
    return std::max<std::int64_t>(0, end - start);
}

std::int64_t InputFile::MeasureStreamEndTicks(std::int32_t streamIndex, std::int64_t lastPacketTicks)
{
    // From the last keyframe on (from wherever reading stands when the file cannot seek), the
    // latest end of a packet of the stream.
    AVStream* stream = context->streams[streamIndex];
    av_seek_frame(context.get(), streamIndex, origin.TimestampAt(kLongestHeaderTicks, stream->time_base, AV_ROUND_DOWN),
                  AVSEEK_FLAG_BACKWARD);
    std::int64_t end = StreamStartTicks(streamIndex);
    PacketPtr packet = AllocatePacket();
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE &&
            !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            // Damaged packets may give any length: as a header's times, within 1000 hours.
            const std::int64_t length =
                packet->duration > 0 ? HeaderTimestampToTicks(packet->duration, stream->time_base) : lastPacketTicks;
            end = std::max(end, HeaderTicksAfterOrigin(packet->pts, stream->time_base) + length -
                                    DiscardedAtEndTicks(*packet, stream->codecpar->sample_rate));
        }
        av_packet_unref(packet.get());
    }
    return end;
}

void InputFile::RequireWholeStream(std::int32_t streamIndex) const
{
    // The index of an MP4 or MOV (and the cues of an MKV) lists where each packet lies; a file
    // that ends before the last of them was cut short, by an interrupted copy or recording.
    AVStream* stream = context->streams[streamIndex];
    const int entries = avformat_index_get_entries_count(stream);
    if (entries <= 0 || context->pb == nullptr) return;
    const AVIndexEntry* last = avformat_index_get_entry(stream, entries - 1);
    const std::int64_t indexedEnd = last->pos + last->size;
    const std::int64_t size = avio_size(context->pb);
    if (size > 0 && last->pos >= 0 && indexedEnd > size)
        throw UnreadableStream(streamIndex,
                               "is cut short: the file ends at byte " + std::to_string(size) + " of the " +
                                   std::to_string(indexedEnd) + " its index lists",
                               Remedy::CopyWhatItHolds);
}

void InputFile::RequireRecordedLength(const tessera::TickTime& contentEnd) const
{
    if (std::string(context->iformat->name) != "matroska,webm" || context->duration == AV_NOPTS_VALUE ||
        context->duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
        return;
    // Matroska's length is counted from time 0, whatever time the file starts at.
    const std::int64_t recorded = HeaderTicksAfterOrigin(context->duration, AV_TIME_BASE_Q);
    const std::int64_t missing = recorded - contentEnd.GetTicks();
    // A stream's end is measured to within a packet; a second, or 1 % of a long file, is no mere
    // rounding.
    if (missing <= std::max(tessera::kTicksPerSecond, recorded / 100)) return;
    throw MediaError(MediaError::Kind::NotMedia, path,
                     "is cut short: its streams end at " + SecondsText(contentEnd.GetTicks()) + " of the " +
                         SecondsText(recorded) + " its header records",
                     kCutShortAdvice);
}

MediaError InputFile::UnreadableStream(std::int32_t streamIndex, const std::string& problem, Remedy remedy) const
{
    const AVCodecParameters* parameters = context->streams[streamIndex]->codecpar;
    const std::string kind = parameters->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
    return MediaError(MediaError::Kind::UnreadableStream, path,
                      "its " + kind + " stream #" + std::to_string(streamIndex) + " (" +
                          avcodec_get_name(parameters->codec_id) + ") " + problem,
                      remedy == Remedy::Convert    ? kConvertAdvice
                      : remedy == Remedy::CheckFile ? kCheckFileAdvice
                                                    : kCutShortAdvice);
}

VideoStreamInfo InputFile::DescribeVideoStream(std::int32_t streamIndex)
{
    const AVStream* stream = context->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    if (avcodec_find_decoder(parameters->codec_id) == nullptr)
        throw UnreadableStream(streamIndex, "has no decoder in this FFmpeg", Remedy::Convert);
    RequireWholeStream(streamIndex);
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(AVPixelFormat(parameters->format));
    if (pixels == nullptr || parameters->width <= 0 || parameters->height <= 0)
        throw UnreadableStream(streamIndex, "cannot be decoded: its picture size and format are unknown",
                               Remedy::CheckFile);

    AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                        : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) throw UnreadableStream(streamIndex, "has no frame rate", Remedy::Convert);

    VideoStreamInfo info;
    info.streamIndex = streamIndex;
    info.codec = avcodec_get_name(parameters->codec_id);
    info.width = parameters->width;
    info.height = parameters->height;
    info.pixelFormat = pixels->name;
    info.bitDepth = pixels->comp[0].depth;
    info.variableFrameRate = HasVariableFrameRate(streamIndex);
    info.picture = DescribePicture(*stream, *pixels);
    info.labels = Labels(*stream);
    // A constant rate stored inexactly (29.97 as 2997/100) has frames of no whole number of
    // ticks; the common rate it stands for is meant.
    const bool wholeTicks = HasWholeTicksPerFrame(rate);
    if (info.variableFrameRate) rate = VariableStreamGrid(*stream);
    else if (!wholeTicks) rate = SnapToCommonRate(rate, 0.001);
    info.frameRateNumerator = rate.num;
    info.frameRateDenominator = rate.den;
    info.frameRate = FrameRateFromRational(rate);
    // A damaged header may give a rate so low that a frame lasts more ticks than 64 bits hold.
    if (info.frameRate.GetTicksPerFrame() <= 0)
        throw UnreadableStream(streamIndex,
                               "has a frame rate of " + std::to_string(rate.num) + "/" + std::to_string(rate.den) +
                                   " frames a second, too low to be used",
                               Remedy::CheckFile);
    const std::int64_t ticksPerFrame = info.frameRate.GetTicksPerFrame();
    info.duration = tessera::TickTime::FromTicks(StreamDurationTicks(streamIndex, ticksPerFrame));
    const std::int64_t onGrid = (info.duration.GetTicks() + ticksPerFrame / 2) / ticksPerFrame;
    // An MP4 or MOV whose edit list shows less than it stores (a file cut without re-encoding
    // starts in the middle of a group of pictures) counts the pictures left out; its length
    // does not.
    info.frameCount = !info.variableFrameRate && stream->nb_frames > 0 && stream->nb_frames <= onGrid + 1
                          ? stream->nb_frames
                          : onGrid;
    return info;
}

AudioStreamInfo InputFile::DescribeAudioStream(std::int32_t streamIndex)
{
    const AVCodecParameters* parameters = context->streams[streamIndex]->codecpar;
    if (avcodec_find_decoder(parameters->codec_id) == nullptr)
        throw UnreadableStream(streamIndex, "has no decoder in this FFmpeg", Remedy::Convert);
    RequireWholeStream(streamIndex);
    if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
        throw UnreadableStream(streamIndex, "cannot be decoded: its sample rate and channels are unknown",
                               Remedy::CheckFile);
    AudioStreamInfo info;
    info.streamIndex = streamIndex;
    info.codec = avcodec_get_name(parameters->codec_id);
    info.sampleRate = parameters->sample_rate;
    info.channelCount = parameters->ch_layout.nb_channels;
    if (const char* format = av_get_sample_fmt_name(AVSampleFormat(parameters->format))) info.sampleFormat = format;
    if (parameters->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
        char layout[128] = {};
        if (av_channel_layout_describe(&parameters->ch_layout, layout, sizeof layout) > 0) info.channelLayout = layout;
    }
    info.bitsPerSample = parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample
                                                             : av_get_bits_per_sample(parameters->codec_id);
    info.bitRate = parameters->bit_rate;
    // Matroska states no rate of its own; its muxers' statistics tags do.
    if (const AVDictionaryEntry* statistics = av_dict_get(context->streams[streamIndex]->metadata, "BPS", nullptr, 0);
        info.bitRate <= 0 && statistics != nullptr)
        info.bitRate = std::strtoll(statistics->value, nullptr, 10);
    info.labels = Labels(*context->streams[streamIndex]);
    info.startTime = tessera::TickTime::FromTicks(StreamStartTicks(streamIndex));
    const std::int64_t packetTicks =
        std::min(av_rescale(std::max(parameters->frame_size, 0), tessera::kTicksPerSecond, parameters->sample_rate),
                 kLongestHeaderTicks);
    info.duration = tessera::TickTime::FromTicks(StreamDurationTicks(streamIndex, packetTicks));
    return info;
}

std::int64_t InputFile::MeasureBitRate(std::int32_t streamIndex)
{
    // Enough for a variable rate to settle, little to read.
    constexpr double kMeasuredSeconds = 20.0;
    constexpr int kMostPackets = 20000;
    const AVStream* stream = context->streams[streamIndex];
    avformat_seek_file(context.get(), -1, std::numeric_limits<std::int64_t>::min(), 0, 0, 0);
    PacketPtr packet = AllocatePacket();
    std::int64_t bytes = 0, first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
    for (int read = 0; read < kMostPackets && av_read_frame(context.get(), packet.get()) >= 0; ++read) {
        if (packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE) {
            first = first == AV_NOPTS_VALUE ? packet->pts : std::min(first, packet->pts);
            end = std::max(end == AV_NOPTS_VALUE ? packet->pts : end, packet->pts + packet->duration);
            bytes += packet->size;
        }
        av_packet_unref(packet.get());
        if (first != AV_NOPTS_VALUE && double(end - first) * av_q2d(stream->time_base) >= kMeasuredSeconds) break;
    }
    const double seconds = first == AV_NOPTS_VALUE ? 0.0 : double(end - first) * av_q2d(stream->time_base);
    return seconds > 0.0 ? std::llround(double(bytes) * 8.0 / seconds) : 0;
}

bool InputFile::HasVariableFrameRate(std::int32_t streamIndex)
{
    const AVStream* stream = context->streams[streamIndex];
    const AVRational average = stream->avg_frame_rate;
    const AVRational real = stream->r_frame_rate;
    if (average.num > 0 && average.den > 0 && real.num > 0 && real.den > 0 &&
        std::fabs(av_q2d(average) / av_q2d(real) - 1.0) > 0.01)
        return true;

    // A constant rate has evenly spaced presentation times, give or take one unit of the
    // time base that the container rounds them to.
    std::vector<std::int64_t> times;
    PacketPtr packet = AllocatePacket();
    while (int(times.size()) < kRatePackets && ReadPacket(packet.get())) {
        if (packet->stream_index == streamIndex) {
            const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (time != AV_NOPTS_VALUE) times.push_back(time);
        }
        av_packet_unref(packet.get());
    }
    std::sort(times.begin(), times.end());
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const std::int64_t step = times[i] - times[i - 1];
        if (step <= 0) continue;
        shortest = std::min(shortest, step);
        longest = std::max(longest, step);
    }
    return longest > 0 && longest - shortest > std::max<std::int64_t>(1, shortest / 100);
}

} // namespace media
