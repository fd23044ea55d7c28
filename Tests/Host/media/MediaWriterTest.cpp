/*
 * Writes small files with the media writer and checks them by probing, decoding or hashing what
 * came out. The round-trip cases feed numbered frames and a 440 Hz tone, then look for the same
 * numbers, pitch and loudness in the decoded file. The remaining tests cover encoder settings,
 * errors, notes, timecodes and decoded pictures handed over unpacked. They rely on one order of
 * calls: construct the writer, write, call Finish, and only then read the file. A writer destroyed
 * without Finish takes its file with it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "MediaTestClips.h"
#include "Support/CommandRunner.h"
#include "media/FfmpegAudioSource.h"
#include "media/FfmpegVideoSource.h"
#include "media/MediaError.h"
#include "media/MediaProbe.h"
#include "media/MediaWriter.h"

namespace {

using media::MediaError;
using media::MediaWriter;
using media::MediaWriterSettings;
using media::SubtitleEvent;
using media::SubtitleTrack;
using tessera::FrameRate;
using tessera::TickTime;

// The count must stay below 1024, since a frame's index is drawn in ten bits. It must also leave
// enough sound for the half second that the tone check reads.
constexpr int kFrames = 36;
constexpr int kSampleRate = 48000;
constexpr double kToneFrequency = 440.0;
constexpr double kToneAmplitude = 0.25;

// One file to write and what probing it must report. A width of 0 means no video and a channel
// count of 0 means no audio. The ticks per frame are stated rather than computed: at 25 frames a
// second, 10160640000 ticks a frame make 254016000000 ticks a second, and the other rows follow
// from that.
struct RoundTrip {
    const char* file;
    int width, height;
    int rateNumerator, rateDenominator;
    std::int64_t ticksPerFrame;
    std::uint32_t channels;
    bool planarInput; // yuv420p planes, else VUYA pixels
    const char* container;
    const char* pixelFormat;
};

// GoogleTest finds this operator when it prints a parameter, so a failing case shows its file name
// instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const RoundTrip& trip) { return out << trip.file; }

// Both input forms and several rates and sizes are mixed over the rows, with one row lacking audio
// and one lacking video. A new row needs its ticks per frame worked out by hand: 30000/1001 gives
// 254016000000 × 1001 / 30000 = 8475667200.
const RoundTrip kRoundTrips[] = {
    {"trip_2997_vuya.mp4", 80, 48, 30000, 1001, 8475667200, 2, false, "mov,mp4,m4a,3gp,3g2,mj2", "yuv420p"},
    {"trip_25_planes.mkv", 80, 48, 25, 1, 10160640000, 1, true, "matroska,webm", "yuv420p"},
    // Odd sizes keep their size in 4:4:4.
    {"trip_2997_odd_planes.mov", 81, 49, 30000, 1001, 8475667200, 0, true, "mov,mp4,m4a,3gp,3g2,mj2", "yuv444p"},
    {"trip_25_odd_vuya.mkv", 85, 47, 25, 1, 10160640000, 2, false, "matroska,webm", "yuv444p"},
    {"trip_audio_only.mp4", 0, 0, 25, 1, 10160640000, 2, false, "mov,mp4,m4a,3gp,3g2,mj2", ""},
    // A rate whose frames last no whole number of ticks keeps its own fraction.
    {"trip_26777_vuya.mov", 80, 48, 26777, 1000, 9486350226, 2, false, "mov,mp4,m4a,3gp,3g2,mj2", "yuv420p"},
};

// The index frame as 4:2:0 planes: the picture is grey-scale, so chroma is flat.
void WritePlanes(MediaWriter& writer, const std::vector<std::uint8_t>& vuya, int width, int height)
{
    // Halves are rounded up so that the last column and row of an odd picture still have chroma:
    // 81 × 49 needs planes of 41 × 25.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    std::vector<std::uint8_t> y(std::size_t(width) * height);
    // Pixels are stored V, U, Y, A, so luma is the third byte of every four.
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = vuya[4 * i + 2];
    const std::vector<std::uint8_t> chroma(std::size_t(chromaWidth) * chromaHeight, 128);
    // U and V are both 128 throughout, so one plane can stand for both.
    const std::uint8_t* const planes[3] = {y.data(), chroma.data(), chroma.data()};
    const std::int32_t strides[3] = {width, chromaWidth, chromaWidth};
    writer.WriteYuv420p(planes, strides);
}

// GoogleTest builds a new fixture for each test and row, so both tests write their own file in
// their own folder and neither depends on the other having run.
class MediaWriterRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    void SetUp() override { path = folder.File(GetParam().file); }
    // Writes the index frames and a tone lasting as long, the audio in odd blocks between frames.
    void Write()
    {
        const RoundTrip& trip = GetParam();
        MediaWriterSettings settings;
        settings.width = trip.width;
        settings.height = trip.height;
        settings.frameRate = FrameRate::FromFramesPerSecond(trip.rateNumerator, trip.rateDenominator);
        // With no channels the list stays empty, and the file gets no audio stream.
        if (trip.channels > 0) settings.audioStreams.push_back({trip.channels, {}});
        settings.sampleRate = FrameRate::FromFramesPerSecond(kSampleRate);
        settings.preset = "veryfast";
        MediaWriter writer(path, settings);
        // The tone lasts as long as the frames, rounded down to a whole sample: 36 frames at
        // 30000/1001 take 36 × 48000 × 1001 / 30000 = 57657.6, so 57657 samples.
        const std::int64_t samples = std::int64_t(kFrames) * kSampleRate * trip.rateDenominator / trip.rateNumerator;
        std::int64_t written = 0;
        // None of these sizes is the 1024 samples of an AAC frame, so the writer has to join and
        // split blocks itself.
        const std::uint32_t blocks[] = {1000, 1, 1777, 64};
        // The loop also paces the sound when there is no video, so an audio-only file gets its
        // tone in the same 36 portions.
        for (int k = 0; k < kFrames; ++k) {
            if (trip.width > 0) {
                const auto frame = MediaTest::IndexFrameVUYA(k, trip.width, trip.height);
                if (trip.planarInput) WritePlanes(writer, frame, trip.width, trip.height);
                else writer.WriteVUYA(frame.data(), trip.width * 4);
            }
            // The target is computed from the start each time, so rounding never adds up. With
            // 57657 samples the first frame asks for 1601, and the last for exactly 57657.
            const std::int64_t due = (k + 1) * samples / kFrames;
            // At 25 frames a second each frame is due 1920 samples, which go out as 1000, 1 and
            // then 919, the third block being cut from 1777 to what is left. The channel test
            // keeps the loop from writing to a stream that was never set up.
            for (std::size_t b = 0; trip.channels > 0 && written < due; ++b) {
                const auto count = std::uint32_t(std::min<std::int64_t>(blocks[b % 4], due - written));
                // Starting at the samples already written keeps the sine's phase unbroken across
                // blocks. Restarting at 0 would put jumps into the tone and upset the measured
                // frequency.
                const auto tone = MediaTest::Sine(kToneFrequency, kToneAmplitude, kSampleRate, double(written), count);
                // The channels all point at the same samples, so each one must later decode to the
                // same tone.
                std::vector<const float*> channels(trip.channels, tone.data());
                writer.WriteAudio(0, channels.data(), count);
                written += count;
            }
        }
        // The file is complete only after this call. The writer is also local to the function, so
        // it is gone before a test opens the path.
        writer.Finish();
    }
    MediaTest::TempDirectory folder;
    std::string path;
};

TEST_P(MediaWriterRoundTrip, KeepsSizeRatesAndLength)
{
    Write();
    const RoundTrip& trip = GetParam();
    const media::MediaInfo info = media::MediaProbe::Probe(path);
    EXPECT_EQ(info.container, trip.container);
    // Asserted rather than expected, as the checks below make sense only when the presence of
    // video is as planned.
    ASSERT_EQ(info.video.has_value(), trip.width > 0);
    if (info.video) {
        EXPECT_EQ(info.video->codec, "h264");
        EXPECT_EQ(info.video->width, trip.width);
        EXPECT_EQ(info.video->height, trip.height);
        // The fraction is compared as well as the ticks because ticks alone can be rounded:
        // 26777/1000 gives about 9486350225.94 ticks a frame, held as 9486350226, from which the
        // exact rate could not be recovered.
        EXPECT_EQ(info.video->frameRateNumerator, trip.rateNumerator);
        EXPECT_EQ(info.video->frameRateDenominator, trip.rateDenominator);
        EXPECT_EQ(info.video->frameRate.GetTicksPerFrame(), trip.ticksPerFrame);
        EXPECT_FALSE(info.video->variableFrameRate);
        EXPECT_EQ(info.video->frameCount, kFrames);
        EXPECT_EQ(info.video->pixelFormat, trip.pixelFormat);
    }
    ASSERT_EQ(info.audio.size(), trip.channels > 0 ? 1u : 0u);
    // The encoder works in frames of 1024 samples, so the length may differ from the video's by
    // 1024 / 48000, about 21 ms. A closer tolerance could fail on a correct file.
    if (!info.audio.empty()) {
        EXPECT_EQ(info.audio[0].codec, "aac");
        EXPECT_EQ(info.audio[0].sampleRate, kSampleRate);
        EXPECT_EQ(info.audio[0].channelCount, int(trip.channels));
        // As long as the video, to within one AAC frame.
        EXPECT_NEAR(info.audio[0].duration.ToSeconds(), double(kFrames * trip.ticksPerFrame) / tessera::kTicksPerSecond,
                    1024.0 / kSampleRate);
    }
}

TEST_P(MediaWriterRoundTrip, KeepsEveryFrameAndTheTone)
{
    Write();
    const RoundTrip& trip = GetParam();
    if (trip.width > 0) {
        media::FfmpegVideoSource video(path);
        ASSERT_EQ(video.GetInfo().frameCount, kFrames);
        for (int k = 0; k < kFrames; ++k) {
            // Each time is derived from the rate the file itself reports, so a wrong rate or a
            // shifted timestamp shows up as a wrong index.
            const auto picture = video.PictureAt(TickTime(k, video.GetInfo().frameRate));
            ASSERT_NE(picture, nullptr);
            const auto pixels = MediaTest::Pack(*picture, trip.width, trip.height);
            // H.264 loses detail here, but a cell only has to be recognisable as black or white.
            // ReadIndex gives -1 for a cell that is neither, which matches no k.
            EXPECT_EQ(MediaTest::ReadIndex(pixels.data(), trip.width, trip.height, trip.width * 4), k) << "frame " << k;
        }
    }
    if (trip.channels > 0) {
        media::FfmpegAudioSource audio(path, -1, FrameRate::FromFramesPerSecond(kSampleRate), trip.channels);
        std::vector<std::vector<float>> channels(trip.channels, std::vector<float>(kSampleRate / 2));
        std::vector<float*> pointers;
        for (auto& channel : channels) pointers.push_back(channel.data());
        // Reads samples 12000 to 36000, clear of both ends of the tone, where the codec's start
        // and stop could disturb it. Even the shortest row has 57657 samples, so the whole range
        // is sound.
        audio.Read(kSampleRate / 4, std::uint32_t(kSampleRate / 2), pointers.data());
        for (const auto& channel : channels) {
            // Half a second holds 220 periods of the tone. The small tolerances allow for lossy
            // coding, yet would catch a wrong sample rate or a changed gain.
            EXPECT_NEAR(MediaTest::MeasureFrequency(channel, kSampleRate), kToneFrequency, 0.5);
            EXPECT_NEAR(MediaTest::Peak(channel), kToneAmplitude, 0.02);
        }
    }
}

// Runs both parameterised tests once for each row.
INSTANTIATE_TEST_SUITE_P(Containers, MediaWriterRoundTrip, ::testing::ValuesIn(kRoundTrips));

// Video only, small and quick to encode. The frame rate keeps its default, so a test that depends
// on the rate must set it.
MediaWriterSettings SmallVideo()
{
    MediaWriterSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.preset = "ultrafast";
    return settings;
}

// Noise, which every encoder setting shows in the size of the file.
std::uintmax_t WriteNoise(const std::string& path, const MediaWriterSettings& settings)
{
    // The fixed seed gives every call the same ten frames, so two file sizes differ only through
    // the settings.
    std::mt19937 generator(3);
    std::vector<std::uint8_t> pixels(std::size_t(settings.width) * settings.height * 4);
    {
        // The inner scope destroys the writer before the size is taken.
        MediaWriter writer(path, settings);
        for (int k = 0; k < 10; ++k) {
            for (std::uint8_t& byte : pixels) byte = std::uint8_t(generator() % 200 + 16);
            writer.WriteVUYA(pixels.data(), settings.width * 4);
        }
        writer.Finish();
    }
    return std::filesystem::file_size(path);
}

// Which encoder is found depends on the FFmpeg build, so only its presence is required here. The
// next test skips itself unless it is libx264.
TEST(MediaWriter, FindsAnH264Encoder) { EXPECT_FALSE(MediaWriter::VideoEncoderName().empty()); }

// A higher factor means coarser pictures and a smaller file. The factor of three between 10 and 45
// leaves no doubt that the setting reached the encoder.
TEST(MediaWriter, AppliesTheRateFactor)
{
    if (MediaWriter::VideoEncoderName() != "libx264") GTEST_SKIP() << "the rate factor is libx264's";
    const MediaTest::TempDirectory folder;
    MediaWriterSettings fine = SmallVideo(), coarse = SmallVideo();
    fine.crf = 10.0f;
    coarse.crf = 45.0f;
    EXPECT_GT(WriteNoise(folder.File("fine.mp4"), fine), 3 * WriteNoise(folder.File("coarse.mp4"), coarse));
}

// The constructor itself must refuse each of these, with an error of kind CannotWrite whose text
// starts with the path and names the problem. Every row spoils one thing: the extension, the
// folder, the content or the preset.
TEST(MediaWriter, ExplainsWhatCannotBeWritten)
{
    const MediaTest::TempDirectory folder;
    MediaWriterSettings badPreset = SmallVideo();
    badPreset.preset = "sluggish";
    const struct {
        std::string path;
        MediaWriterSettings settings;
        const char* problem;
    } cases[] = {
        {folder.File("out.avi"), SmallVideo(), "the output's extension is not .mp4, .mov or .mkv"},
        {folder.File("missing/out.mp4"), SmallVideo(), "cannot create the file"},
        {folder.File("empty.mp4"), MediaWriterSettings{}, "nothing to write"},
        {folder.File("preset.mp4"), badPreset, "preset \"sluggish\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            MediaWriter writer(c.path, c.settings);
            // Reached only when the constructor accepted the settings, which is a failure here.
            ADD_FAILURE() << "no error";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.GetKind(), MediaError::Kind::CannotWrite);
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the message begins with the path.
            EXPECT_EQ(std::string(error.what()).rfind(c.path + ": ", 0), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
        }
        // A refusal must leave no file behind, at whatever stage of opening the output it came.
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
}

// Makes codec parameters carrying only a type and an id. The shared pointer owns them and frees
// them through FFmpeg's own function, which wants the address of a pointer; the deleter's
// parameter is a local copy that provides one.
std::shared_ptr<const AVCodecParameters> Parameters(AVMediaType type, AVCodecID codec)
{
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (parameters == nullptr) throw std::bad_alloc();
    parameters->codec_type = type;
    parameters->codec_id = codec;
    return {parameters, [](AVCodecParameters* p) { avcodec_parameters_free(&p); }};
}

// What the container cannot hold in any form is left out with a note, and the rest is written:
// pictures of text (Blu-ray's) cannot become text, MP4 holds no pictures as subtitles, and an
// MKV attachment needs a name and a type.
TEST(MediaWriter, LeavesOutWhatTheContainerCannotHoldInAnyFormWithANote)
{
    const MediaTest::TempDirectory folder;
    SubtitleTrack pictures;
    pictures.info.streamIndex = 2;
    pictures.info.codec = "hdmv_pgs_subtitle";
    pictures.parameters = Parameters(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE);
    media::AttachedStream nameless{{3, false, "attachment stream #3 (bin_data)"},
                                   Parameters(AVMEDIA_TYPE_ATTACHMENT, AV_CODEC_ID_BIN_DATA), {}, {}};
    // Adding a file name gets this one past the first demand, so the note must now be about the
    // unknown type.
    media::AttachedStream untyped = nameless;
    untyped.tags = {{"filename", "notes.bin"}};
    const struct {
        const char* name;
        SubtitleTrack subtitles;
        std::optional<media::AttachedStream> attached;
        const char* note;
    } cases[] = {
        {"out.mp4", pictures, std::nullopt,
         "the input's subtitle stream #2 (hdmv_pgs_subtitle) is not carried: MP4 and MOV cannot hold it; write .mkv "
         "to keep it"},
        {"nameless.mkv", {}, nameless,
         "the input's attachment stream #3 (bin_data) is not carried: MKV holds an attachment only under a file name, "
         "and this one has none"},
        {"untyped.mkv", {}, untyped,
         "the input's attachment stream #3 (bin_data) is not carried: MKV holds an attached file only of a stated "
         "type, and none is known for bin_data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaWriterSettings settings = SmallVideo();
        // Rows without subtitles hold an empty track, recognised by its null parameters. Adding it
        // regardless would ask the writer for a stream that the row does not mean to have.
        if (c.subtitles.parameters) settings.subtitleStreams.push_back(c.subtitles);
        if (c.attached) settings.attachedStreams.push_back(*c.attached);
        MediaWriter writer(folder.File(c.name), settings);
        // The notes are there as soon as the writer is constructed, before any picture is written.
        // Exactly one is expected, so a needless extra note fails too.
        ASSERT_EQ(writer.GetNotes().size(), 1u);
        EXPECT_EQ(writer.GetNotes()[0], c.note);
        // Events for a track that was left out must still be accepted, so a caller need not check
        // the notes before writing.
        if (c.subtitles.parameters)
            writer.WriteSubtitle(0, SubtitleEvent{TickTime(), TickTime(1, settings.frameRate), {1, 2, 3}});
        std::vector<std::uint8_t> black(std::size_t(settings.width) * std::size_t(settings.height) * 4, 0);
        writer.WriteVUYA(black.data(), settings.width * 4);
        writer.Finish();
        EXPECT_TRUE(std::filesystem::exists(folder.File(c.name)));
    }
}

// As ffprobe reads it: on the container (Matroska) or on the streams of a timecode track (MP4, MOV).
TEST(MediaWriter, WritesTheStartTimecodeAsATag)
{
    const MediaTest::TempDirectory folder;
    const struct {
        const char* file;
        int rateNumerator, rateDenominator;
        const char* timecode;
    } cases[] = {
        {"tc.mp4", 25, 1, "01:00:00:00"},
        {"tc.mov", 30000, 1001, "01:00:00;00"},
        {"tc.mkv", 25, 1, "10:00:00:12"},
        {"none.mp4", 25, 1, ""},
    };
    for (const auto& c : cases) {
        const std::string path = folder.File(c.file);
        MediaWriterSettings settings = SmallVideo();
        settings.frameRate = FrameRate::FromFramesPerSecond(c.rateNumerator, c.rateDenominator);
        settings.timecode = c.timecode;
        {
            MediaWriter writer(path, settings);
            const auto frame = MediaTest::IndexFrameVUYA(1, 64, 48);
            for (int k = 0; k < 3; ++k) writer.WriteVUYA(frame.data(), 64 * 4);
            writer.Finish();
        }
        // Asks for the tag on the container and on the streams together, so one command serves all
        // three containers.
        const KerfixTest::CommandResult probed = KerfixTest::RunCommand(
            {"ffprobe", "-v", "error", "-show_entries", "format_tags=timecode:stream_tags=timecode", "-of", "json", path});
        ASSERT_EQ(probed.exitCode, 0) << probed.err;
        if (*c.timecode == '\0') {
            EXPECT_EQ(probed.out.find("imecode"), std::string::npos) << c.file << ": " << probed.out;
            continue;
        }
        // The key is accepted in lower or upper case, while the quotes around the value make it
        // match as a whole.
        const bool tagged = probed.out.find(std::string("\"timecode\": \"") + c.timecode + "\"") != std::string::npos ||
                            probed.out.find(std::string("\"TIMECODE\": \"") + c.timecode + "\"") != std::string::npos;
        EXPECT_TRUE(tagged) << c.file << ": " << probed.out;
    }
}

// Destroying a writer that was never finished, as when an export is cancelled, removes its file.
TEST(MediaWriter, DeletesAnUnfinishedFile)
{
    const MediaTest::TempDirectory folder;
    const std::string path = folder.File("cancelled.mkv");
    {
        MediaWriter writer(path, SmallVideo());
        const auto frame = MediaTest::IndexFrameVUYA(1, 64, 48);
        for (int k = 0; k < 3; ++k) writer.WriteVUYA(frame.data(), 64 * 4);
        // Shows that the file was on disk by now, so its absence below is a deletion and not a
        // file that was never made.
        ASSERT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(MediaWriter, RefusesWritesAfterFinish)
{
    const MediaTest::TempDirectory folder;
    MediaWriter writer(folder.File("done.mp4"), SmallVideo());
    const auto frame = MediaTest::IndexFrameVUYA(1, 64, 48);
    writer.WriteVUYA(frame.data(), 64 * 4);
    writer.Finish();
    EXPECT_THROW(writer.WriteVUYA(frame.data(), 64 * 4), std::logic_error);
    EXPECT_THROW(writer.Finish(), std::logic_error);
    // There is no sample to write and the settings have no audio stream, yet the call must still
    // throw rather than pass as an empty write.
    const float* channels[1] = {nullptr};
    EXPECT_THROW(writer.WriteAudio(0, channels, 0), std::logic_error);
    // The refused calls must not cost the finished file.
    EXPECT_TRUE(std::filesystem::exists(folder.File("done.mp4")));
}


// The video packets of `path`, hashed: equal for equal streams.
std::string VideoPacketsHash(const std::string& path)
{
    // Copying the streams hashes the packets as stored, without decoding them. If ffmpeg fails the
    // test is already marked as failed, so two equal but useless outputs cannot pass.
    const KerfixTest::CommandResult hashed =
        KerfixTest::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "md5", "-"});
    EXPECT_EQ(hashed.exitCode, 0) << hashed.err;
    return hashed.out;
}

// A decoded picture goes to the encoder as it is: the stream is the one its packed pixels make,
// so neither its data nor what the decoder tagged it with (a keyframe every fourth picture)
// changes what is encoded. A picture that is not what the encoder takes is refused untouched.
TEST(MediaWriter, TakesADecodedPictureAsItIsOnlyWhenItIsWhatTheEncoderTakes)
{
    const std::string clip = MediaTest::FfmpegClip(
        "keyframe_every_4.mp4", "-f lavfi -i testsrc2=s=64x48:r=25 -frames:v 12 -c:v libx264 -g 4 -pix_fmt yuv420p");
    const std::string fullRange = MediaTest::FfmpegClip(
        "full_range.mkv", "-f lavfi -i testsrc2=s=64x48:r=25 -frames:v 2 -c:v libx264 -pix_fmt yuvj420p");
    ASSERT_FALSE(clip.empty() || fullRange.empty());
    const MediaTest::TempDirectory folder;
    MediaWriterSettings settings = SmallVideo();
    settings.frameRate = FrameRate::FromFramesPerSecond(25);
    // Encodes the same twelve pictures twice with the same settings, once handed over as decoded
    // and once packed to VUYA, so only the way in differs.
    for (const bool asIs : {true, false}) {
        media::FfmpegVideoSource source(clip);
        MediaWriter writer(folder.File(asIs ? "as_is.mkv" : "packed.mkv"), settings);
        for (int k = 0; k < 12; ++k) {
            const auto picture = source.PictureAt(TickTime(k, source.GetInfo().frameRate));
            ASSERT_NE(picture, nullptr);
            if (asIs) {
                // This call does the writing as well as the checking: true means that the picture
                // was taken.
                ASSERT_TRUE(writer.WritePicture(*picture)) << "picture " << k;
            } else {
                const auto pixels = MediaTest::Pack(*picture, settings.width, settings.height);
                writer.WriteVUYA(pixels.data(), settings.width * 4);
            }
        }
        writer.Finish();
    }
    EXPECT_EQ(VideoPacketsHash(folder.File("as_is.mkv")), VideoPacketsHash(folder.File("packed.mkv")));

    struct Refusal {
        const char* what;
        std::string file;
        std::int32_t width;
        media::Decoding decoding;
    };
    // Each row departs from the accepted case in one respect: an output 32 wide for a picture 64
    // wide, the fast decoding mode, or full-range samples.
    for (const Refusal& refusal : {Refusal{"another size", clip, 32, media::Decoding::Exact},
                                   Refusal{"decoded fast", clip, 64, media::Decoding::Fast},
                                   Refusal{"full range", fullRange, 64, media::Decoding::Exact}}) {
        media::FfmpegVideoSource source(refusal.file);
        // Set before the first picture is requested, so that the picture is decoded in this mode.
        source.SetDecoding(refusal.decoding);
        MediaWriterSettings other = settings;
        other.width = refusal.width;
        // The rows can share a file name because the writer is never finished, and its file goes
        // with it at the end of each pass.
        MediaWriter writer(folder.File("refused.mkv"), other);
        const auto picture = source.PictureAt(TickTime());
        ASSERT_NE(picture, nullptr);
        // A refusal is a false result and not an exception, so callers must look at what is
        // returned.
        EXPECT_FALSE(writer.WritePicture(*picture)) << refusal.what;
    }
}

} // namespace
