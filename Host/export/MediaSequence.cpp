/*
 * Turns a probed media file into a sequence and into the writer settings that match it. Probe and
 * Choose settle which audio streams count; Open adds one track for each in that order and Describe
 * fills the settings in the same order, so track i, info.audio[i] and settings.audioStreams[i] are
 * the same stream. Open and Describe both take their channel counts from ChannelsKept and
 * EncodingOf, so both need the same `audioCodec` for the tracks to be read with the channels they
 * are written with.
 */
#include "MediaSequence.h"

#include <algorithm>
#include <memory>

#include "media/AttachedStreamReader.h"
#include "media/FfmpegAudioSource.h"
#include "media/FfmpegVideoSource.h"
#include "media/MediaError.h"
#include "media/MediaProbe.h"
#include "media/SubtitleReader.h"

namespace exporting {

using tessera::FrameRate;
using tessera::TickTime;

namespace {
// Channels beyond what the stream's encoder takes are mixed down by the resampler; a stream
// that cannot be encoded (refused at the export) is read with as many as players take.
constexpr std::uint32_t kUnencodedChannels = 8;
// Stands in when the first audio stream reports no positive sample rate.
constexpr std::int32_t kDefaultSampleRate = 48000;

// Clamps the stream's channel count to what its encoding takes: 6 channels into an encoding of at
// most 2 give 2, and a reported count of 0 gives 1.
std::uint32_t ChannelsKept(const media::AudioStreamInfo& stream, const std::optional<media::AudioEncoding>& encoding)
{
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(stream.channelCount), 1,
                                     encoding ? encoding->MaxChannels() : kUnencodedChannels);
}

// Empty when no encoding is found. Open accepts that and falls back to kUnencodedChannels;
// AudioEncodings raises an error.
std::optional<media::AudioEncoding> EncodingOf(const media::AudioStreamInfo& stream, const std::string& audioCodec)
{
    return audioCodec.empty() ? media::AudioEncoding::Like(stream) : media::AudioEncoding::Named(audioCodec, stream);
}

// The streams at the places chosen, in the order chosen.
std::vector<media::AudioStreamInfo> ChooseAudio(const media::MediaInfo& info, const std::vector<std::int32_t>& places)
{
    // An empty list means all streams, not none.
    if (places.empty()) return info.audio;
    std::vector<media::AudioStreamInfo> chosen;
    for (const std::int32_t place : places) {
        // The sign is tested before the cast, since a negative place would turn into a huge index.
        if (place < 0 || std::size_t(place) >= info.audio.size())
            throw media::MediaError(media::MediaError::Kind::NoStreams, info.path,
                                    "has no audio stream " + std::to_string(place) + " (it has " +
                                        std::to_string(info.audio.size()) + ", numbered from 0)",
                                    info.audio.empty()
                                        ? "Choose no audio stream"
                                        : "Choose one from 0 to " + std::to_string(info.audio.size() - 1));
        // A place listed twice gives the stream twice, and so two tracks.
        chosen.push_back(info.audio[std::size_t(place)]);
    }
    return chosen;
}
} // namespace

media::MediaInfo MediaSequence::Probe(const std::string& path, const std::vector<std::int32_t>& audioStreams)
{
    return Choose(media::MediaProbe::Probe(path), audioStreams);
}

// Works on its own copy of the probe, so the caller's stays whole even when a place is refused.
media::MediaInfo MediaSequence::Choose(media::MediaInfo probed, const std::vector<std::int32_t>& audioStreams)
{
    probed.audio = ChooseAudio(probed, audioStreams);
    return probed;
}

MediaSequence MediaSequence::Open(const std::string& path, const std::vector<std::int32_t>& audioStreams,
                                  const std::string& audioCodec)
{
    return Open(Probe(path, audioStreams), audioCodec);
}

MediaSequence MediaSequence::Open(media::MediaInfo probed, const std::string& audioCodec)
{
    MediaSequence result;
    result.info = std::move(probed);
    // `info` and `path` refer into `result`, so result.info must not be replaced or moved from
    // further down.
    const media::MediaInfo& info = result.info;
    const std::string& path = info.path;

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
        // Every audio source below is opened at this rate, whatever its stream's own: with a first
        // stream at 44100 Hz and a second at 48000 Hz, both play at 44100 Hz.
        settings.audioFrameRate = FrameRate::FromFramesPerSecond(first.sampleRate > 0 ? first.sampleRate : kDefaultSampleRate);
        settings.audioChannelCount = 1;
        for (const media::AudioStreamInfo& stream : info.audio)
            settings.audioChannelCount =
                std::max(settings.audioChannelCount, ChannelsKept(stream, EncodingOf(stream, audioCodec)));
    }
    result.sequence = spindle::Sequence::Create(settings);
    spindle::Sequence& sequence = *result.sequence;

    // Stays null without a picture or when the video has no frames; the sound is then neither
    // shortened nor linked.
    hubkit::classref::InterfaceRef<spindle::ITrackItem> videoClip;
    TickTime videoEnd;
    if (info.video) {
        auto source = std::make_shared<media::FfmpegVideoSource>(path);
        const std::uint32_t track = sequence.AddTrack(spindle::kMediaType_Video);
        // Read before the source is moved into the clip.
        const std::int64_t frames = source->GetInfo().frameCount;
        videoEnd = TickTime(frames, settings.videoFrameRate);
        if (frames > 0) videoClip = sequence.AddVideoClip(track, TickTime(), videoEnd, TickTime(), std::move(source));
    }
    for (const media::AudioStreamInfo& stream : info.audio) {
        auto source = std::make_shared<media::FfmpegAudioSource>(path, stream.streamIndex, settings.audioFrameRate,
                                                                 ChannelsKept(stream, EncodingOf(stream, audioCodec)),
                                                                 media::FfmpegAudioSource::Decode::Ahead);
        const std::uint32_t track = sequence.AddTrack(spindle::kMediaType_Audio);
        std::int64_t samples = source->GetInfo().sampleFrameCount;
        // Sound beyond the last picture is not exported; in the sequence it would only make the
        // span that is carved to the target longer than what is exported.
        if (videoClip) samples = std::min(samples, videoEnd.ToFrame64(settings.audioFrameRate));
        // The track has been added by now, so a stream without samples leaves an empty track. The
        // exporter relies on this: it wants as many audio tracks as settings.audioStreams has
        // entries.
        if (samples <= 0) continue;
        auto clip = sequence.AddAudioClip(track, TickTime(), TickTime(samples, settings.audioFrameRate), TickTime(),
                                          std::move(source));
        if (videoClip) sequence.Link(videoClip, clip);
    }
    return result;
}

std::vector<media::AudioEncoding> MediaSequence::AudioEncodings(const media::MediaInfo& info,
                                                                const std::string& audioCodec)
{
    std::vector<media::AudioEncoding> encodings;
    for (const media::AudioStreamInfo& stream : info.audio) {
        const std::optional<media::AudioEncoding> encoding = EncodingOf(stream, audioCodec);
        // The first stream without an encoder ends the whole call; no partial list is returned.
        if (!encoding) {
            std::string names;
            for (const std::string& name : media::AudioEncoding::Names()) names += (names.empty() ? "" : ", ") + name;
            throw media::MediaError(media::MediaError::Kind::CannotWrite, info.path,
                                    "its audio stream #" + std::to_string(stream.streamIndex) + " cannot be written as " +
                                        (audioCodec.empty() ? stream.codec : audioCodec) +
                                        ": this FFmpeg has no encoder for it",
                                    "Choose a codec with --audio-codec (" + names + ")");
        }
        encodings.push_back(*encoding);
    }
    return encodings;
}

std::vector<std::string> MediaSequence::Describe(const media::MediaInfo& info, bool subtitles,
                                                 media::MediaWriterSettings& settings, const std::string& audioCodec)
{
    if (info.video) {
        // Set before BitDepthFor is asked below, which takes settings.picture.
        settings.picture = info.video->picture;
        settings.videoLabels = info.video->labels;
    }
    // Cleared, as the subtitle streams are below, so that settings used before do not keep the
    // streams of another file.
    settings.audioStreams.clear();
    // Raises before any stream is added, and gives one encoding per stream, so the index i serves
    // both lists below.
    const std::vector<media::AudioEncoding> encodings = AudioEncodings(info, audioCodec);
    for (std::size_t i = 0; i < info.audio.size(); ++i)
        settings.audioStreams.push_back({ChannelsKept(info.audio[i], encodings[i]), encodings[i], info.audio[i].labels});
    settings.metadata = info.metadata;
    settings.chapters = info.chapters;
    settings.subtitleStreams.clear();
    if (subtitles)
        for (const media::SubtitleStreamInfo& stream : info.subtitles)
            settings.subtitleStreams.push_back(media::SubtitleReader::Read(info.path, stream));
    settings.attachedStreams = media::AttachedStreamReader::Read(info.path, info.attached);
    std::vector<std::string> notes;
    // 0 without video, where the test below looks at info.video first and adds no note.
    const int written = info.video ? settings.video.BitDepthFor(info.video->width, info.video->height, settings.picture) : 0;
    // A 10-bit input written with 8 bits gets the note; an 8-bit input written with 8 or more does
    // not.
    if (info.video && info.video->bitDepth > written)
        notes.push_back("the input's pictures have " + std::to_string(info.video->bitDepth) + " bits a sample; " +
                        (settings.video.GetPacketSource() ? "those the transitions encode anew have "
                                                          : "the output has ") +
                        std::to_string(written) + ", which may show banding in smooth gradients");
    for (std::size_t i = 0; i < info.audio.size(); ++i) {
        const media::AudioStreamInfo& stream = info.audio[i];
        const std::string named = "the input's audio stream #" + std::to_string(stream.streamIndex);
        // The sequence plays every stream at the first one's rate.
        if (stream.sampleRate != info.audio.front().sampleRate)
            notes.push_back(named + " (" + std::to_string(stream.sampleRate) + " Hz) is written at " +
                            std::to_string(info.audio.front().sampleRate) + " Hz, the rate of the first");
        // The same count that went into settings.audioStreams above, so the note names what is
        // really written: 8 channels into an encoding that holds 6 are reported as mixed down to
        // 6.
        const std::uint32_t kept = ChannelsKept(stream, encodings[i]);
        if (std::uint32_t(stream.channelCount) > kept)
            notes.push_back(named + " has " + std::to_string(stream.channelCount) + " channels; they are mixed down to " +
                            std::to_string(kept) + ", as many as " + encodings[i].Name() + " holds");
    }
    for (const std::string& stream : info.uncarried) notes.push_back("the input's " + stream + " is not carried");
    return notes;
}

} // namespace exporting
