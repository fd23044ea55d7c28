/*
 * Checks what MediaProbe::Probe reports about a file and how it refuses one it can't use. Tables
 * pair ffmpeg arguments with the expected description; each test makes the files, probes them and
 * compares the fields. Where ffmpeg alone can't produce the header or damage wanted, the bytes of
 * a finished file are patched in place. For unusable files MakeErrorCase puts the file at the
 * path, and the MediaError thrown must match in kind, path and wording.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "MediaTestClips.h"
#include "media/MediaError.h"
#include "media/MediaProbe.h"

namespace {

using media::MediaError;
using media::MediaProbe;

struct ProbeCase {
    const char* file;
    const char* arguments; // ffmpeg input and output options; the output file follows
    // The name FFmpeg gives its demuxer, which is one list for the whole MP4 and MOV family.
    const char* container;
    int width, height;     // 0: no video
    int rateNumerator, rateDenominator;
    // 254016000000 ticks a second times denominator over numerator: 254016000000 * 1001 / 30000 =
    // 8475667200.
    std::int64_t ticksPerFrame;
    // Frames on the constant grid, not pictures stored: h264_25_dropped.mp4 keeps 43 of its 50
    // pictures, the ones with n mod 7 = 3 being left out, and must still report 50.
    std::int64_t frameCount;
    const char* pixelFormat;
    int bitDepth;
    bool variableFrameRate;
    int sampleRate, channelCount; // 0: no audio
};

// The test expects the codec h264 in each row with video, and a length between 1.1 and 2.1 s in
// each row; a new row has to keep to that.
const ProbeCase kProbeCases[] = {
    {"h264_2997_aac.mp4",
     "-f lavfi -i testsrc2=s=320x240:r=30000/1001:d=1.5 -f lavfi -i sine=f=1000:r=48000:d=1.5 -ac 2 "
     "-c:v libx264 -pix_fmt yuv420p -c:a aac",
     "mov,mp4,m4a,3gp,3g2,mj2", 320, 240, 30000, 1001, 8475667200, 45, "yuv420p", 8, false, 48000, 2},
    {"h264_25_odd_444.mkv",
     "-f lavfi -i testsrc2=s=32x32:r=25 -vf scale=17:17 -frames:v 50 -c:v libx264 -pix_fmt yuv444p",
     "matroska,webm", 17, 17, 25, 1, 10160640000, 50, "yuv444p", 8, false, 0, 0},
    {"h264_10bit_mono.mov",
     "-f lavfi -i testsrc2=s=64x48:r=25:d=1.2 -f lavfi -i sine=r=44100:d=1.2 -c:v libx264 "
     "-pix_fmt yuv420p10le -c:a aac -ac 1",
     "mov,mp4,m4a,3gp,3g2,mj2", 64, 48, 25, 1, 10160640000, 30, "yuv420p10le", 10, false, 44100, 1},
    // 10 frames 40 ms apart, 10 held for 100 ms, 10 at 20 ms; the muxer gives the last one the
    // nominal 40 ms: 1.62 s, 41 frames on a 25 fps grid.
    {"h264_vfr.mkv",
     "-f lavfi -i color=c=gray:s=64x48:r=25 -vf "
     "\"settb=1/1000,setpts='if(lt(N,10),N*40,if(lt(N,20),400+(N-10)*100,1400+(N-20)*20))'\" -frames:v 30 "
     "-fps_mode passthrough -enc_time_base:v 1/1000 -c:v libx264",
     "matroska,webm", 64, 48, 25, 1, 10160640000, 41, "yuv420p", 8, true, 0, 0},
    // 25 frames a second with every seventh left out, as a phone drops them in low light: held
    // on the 25 fps grid it was shot at, not put on one of its average 21.5.
    {"h264_25_dropped.mp4",
     "-f lavfi -i testsrc2=s=64x48:r=25:d=2 -vf \"select='not(eq(mod(n,7),3))'\" -fps_mode vfr -c:v libx264",
     "mov,mp4,m4a,3gp,3g2,mj2", 64, 48, 25, 1, 10160640000, 50, "yuv420p", 8, true, 0, 0},
    // Timestamps from 3600 s: the file lasts its frames, not its last timestamp.
    {"h264_25_aac_from_3600.mkv",
     "-f lavfi -i testsrc2=s=64x48:r=25:d=1.2 -f lavfi -i sine=r=48000:d=1.2 -c:v libx264 -c:a aac "
     "-output_ts_offset 3600",
     "matroska,webm", 64, 48, 25, 1, 10160640000, 30, "yuv420p", 8, false, 48000, 1},
    {"pcm_44100.wav", "-f lavfi -i sine=r=44100:d=2 -c:a pcm_s16le", "wav", 0, 0, 0, 0, 0, 0, "", 0, false, 44100, 1},
};

TEST(MediaProbe, DescribesContainerAndStreams)
{
    for (const ProbeCase& c : kProbeCases) {
        SCOPED_TRACE(c.file);
        const std::string path = MediaTest::FfmpegClip(c.file, c.arguments);
        // An assertion that fails ends the whole test, so the rows after this one go unchecked;
        // the EXPECT lines below let the loop go on.
        ASSERT_FALSE(path.empty());

        const media::MediaInfo info = MediaProbe::Probe(path);
        EXPECT_EQ(info.path, path);
        EXPECT_EQ(info.container, c.container);
        // Asserted, since the reads below depend on it: a width of 0 in the row means that no
        // video may be found.
        ASSERT_EQ(info.video.has_value(), c.width > 0);
        if (info.video) {
            const media::VideoStreamInfo& video = *info.video;
            EXPECT_EQ(video.codec, "h264");
            EXPECT_EQ(video.width, c.width);
            EXPECT_EQ(video.height, c.height);
            EXPECT_EQ(video.frameRateNumerator, c.rateNumerator);
            EXPECT_EQ(video.frameRateDenominator, c.rateDenominator);
            EXPECT_EQ(video.frameRate.GetTicksPerFrame(), c.ticksPerFrame);
            // For h264_vfr.mkv 1.62 s / 40 ms = 40.5 is counted as 41 frames. These make 1.64 s,
            // so a duration of 1.62 s is off by 20 ms, just the half frame the check of the
            // duration below allows.
            EXPECT_EQ(video.frameCount, c.frameCount);
            EXPECT_EQ(video.pixelFormat, c.pixelFormat);
            EXPECT_EQ(video.bitDepth, c.bitDepth);
            EXPECT_EQ(video.variableFrameRate, c.variableFrameRate);
            // The stream lasts its frames, give or take the rounding of a container's clock.
            EXPECT_NEAR(double(video.duration.GetTicks()), double(c.frameCount * c.ticksPerFrame), 0.5 * c.ticksPerFrame);
        }
        // A row describes at most one audio stream; its sample rate of 0 stands for none.
        ASSERT_EQ(info.audio.size(), c.sampleRate > 0 ? 1u : 0u);
        if (!info.audio.empty()) {
            EXPECT_EQ(info.audio[0].sampleRate, c.sampleRate);
            EXPECT_EQ(info.audio[0].channelCount, c.channelCount);
            EXPECT_GT(info.audio[0].duration.ToSeconds(), 1.1);
        }
        EXPECT_GE(info.duration.ToSeconds(), 1.1);
        // Catches a length taken from the last timestamp: the file that starts at 3600 s would
        // come out at over an hour instead of about 1.2 s.
        EXPECT_LE(info.duration.ToSeconds(), 2.1);
    }
}

struct ErrorCase {
    const char* file;
    // Says how MakeErrorCase produces the file; a new value needs a case in its switch.
    enum class Make { Nothing, Folder, Text, SubtitlesOnly, DamagedMp4, FramesOfAnAge } make;
    MediaError::Kind kind;
    // May stand anywhere in the message, whereas the path has to open it.
    const char* problem;
    // Has to end the message, after a full stop and a space. So the row for the folder fails if
    // its advice goes on with "such as MP4, MOV or MKV", as the one for the text file does.
    const char* advice;
};

const ErrorCase kErrorCases[] = {
    {"absent.mp4", ErrorCase::Make::Nothing, MediaError::Kind::MissingFile, "no such file", "Check the path"},
    {"folder.mp4", ErrorCase::Make::Folder, MediaError::Kind::NotMedia, "is a folder", "Give a video or audio file"},
    {"notes.mp4", ErrorCase::Make::Text, MediaError::Kind::NotMedia, "is not a media file FFmpeg can read",
     "Give a video or audio file such as MP4, MOV or MKV"},
    {"subtitles.mkv", ErrorCase::Make::SubtitlesOnly, MediaError::Kind::NoStreams, "has no video and no audio stream",
     "Give a file with a video or an audio stream"},
    // Its index is intact but every picture is zeros.
    {"damaged.mp4", ErrorCase::Make::DamagedMp4, MediaError::Kind::UnreadableStream,
     "its video stream #0 (h264) cannot be decoded", "Check that the file is complete and not damaged"},
    // A header whose frames last 1870218071 s each (found by fuzzing): more ticks than 64 bits hold.
    {"ages.mov", ErrorCase::Make::FramesOfAnAge, MediaError::Kind::UnreadableStream,
     "has a frame rate of 1/1870218071 frames a second, too low to be used",
     "Check that the file is complete and not damaged"},
};

// Puts the file of one row at path, with helper files beside it in folder. It returns void because
// the ASSERT macros require that; a failed one leaves this function only, not the test that called
// it.
void MakeErrorCase(const ErrorCase& c, const std::string& path, const MediaTest::TempDirectory& folder)
{
    switch (c.make) {
    // The path stays empty in a fresh folder, which is the case wanted.
    case ErrorCase::Make::Nothing: break;
    case ErrorCase::Make::Folder: std::filesystem::create_directory(path); break;
    case ErrorCase::Make::Text: std::ofstream(path) << "not a video at all\n"; break;
    case ErrorCase::Make::SubtitlesOnly: {
        const std::string subtitles = folder.File("subtitles.srt");
        std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n";
        // The one cue written above becomes the only stream of the Matroska file, so the container
        // is sound but has nothing to show or play.
        ASSERT_TRUE(MediaTest::RunFfmpeg("-i " + subtitles + " " + path));
        break;
    }
    case ErrorCase::Make::DamagedMp4: {
        // faststart moves the index in front of the picture data. Otherwise it would follow mdat
        // and be wiped with it, and the file would fail as unreadable instead of as undecodable.
        ASSERT_TRUE(MediaTest::RunFfmpeg("-f lavfi -i testsrc2=s=64x48:r=25 -frames:v 25 -c:v libx264 "
                                         "-movflags +faststart " + path));
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // These iterators read the stream's buffer directly and set no end-of-file flag on the
        // stream, so the seek and write below work without a clear().
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t data = bytes.find("mdat");
        ASSERT_NE(data, std::string::npos);
        // Skips the four letters of the box type. The size in front of them stays too, and as many
        // zeros are written as there were bytes, so the offsets and sizes in the index still hold.
        file.seekp(std::streamoff(data + 4));
        const std::string zeros(bytes.size() - data - 4, '\0');
        file.write(zeros.data(), std::streamsize(zeros.size()));
        break;
    }
    case ErrorCase::Make::FramesOfAnAge: {
        // Two frames at a constant rate need a single entry in the table of sample times, so one
        // patched value changes the length of both.
        ASSERT_TRUE(MediaTest::RunFfmpeg("-f lavfi -i color=s=16x16:r=25 -frames:v 2 -c:v mjpeg " + path));
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Overwrites four bytes with a big-endian number, the byte order of MOV files: 1 is
        // written as 00 00 00 01.
        const auto put = [&](std::size_t at, std::uint32_t value) {
            file.seekp(std::streamoff(at));
            for (int shift = 24; shift >= 0; shift -= 8) file.put(static_cast<char>(value >> shift));
        };
        constexpr std::uint32_t kSeconds = 1870218071;
        // The media header's time scale (1 a second) and length; the one run of sample times.
        const std::size_t media = bytes.find("mdhd");
        const std::size_t times = bytes.find("stts");
        ASSERT_NE(media, std::string::npos);
        ASSERT_NE(times, std::string::npos);
        // Offsets count from the box type: 4 bytes of type, 4 of version and flags and two times
        // of 4 bytes put the time scale at 16 and the length at 20. In stts the type, the flags,
        // the entry count and the sample count come before the duration at 16.
        put(media + 16, 1);
        // 3740436142, which fits 32 bits only as an unsigned number.
        put(media + 20, 2 * kSeconds);
        put(times + 16, kSeconds);
        break;
    }
    }
}

// The tag of the video stream, of a timecode track or of the container, numbered on the
// video's grid; none from a file without one or with a tag that is no timecode.
TEST(MediaProbe, ReadsTheStartTimecodeFromWhereverTheFileKeepsIt)
{
    // Ends in "r=", so each row that uses it has to begin with its frame rate.
    const std::string picture = "-f lavfi -i testsrc2=s=64x36:d=0.4:r=";
    struct Case {
        const char* file;
        std::string arguments;
        // Text, frame number and drop flag. At 25 fps 01:00:00:00 is 3600 * 25 = 90000, and
        // 10:00:00:12 is 36000 * 25 + 12 = 900012. Drop-frame skips two numbers a minute except in
        // each tenth: 108000 - 2 * 54 = 107892. The audio file has a well-formed tag but no video
        // grid to number it on, so nothing is expected.
        std::optional<tessera::Timecode> timecode;
    } cases[] = {
        {"tc_25.mp4", picture + "25 -timecode 01:00:00:00 -c:v libx264", tessera::Timecode{"01:00:00:00", 90000, false}},
        {"tc_2997_df.mov", picture + "30000/1001 -timecode \"01:00:00;00\" -c:v libx264",
         tessera::Timecode{"01:00:00;00", 107892, true}},
        {"tc_2997_ndf.mov", picture + "30000/1001 -timecode 00:10:00:00 -c:v libx264",
         tessera::Timecode{"00:10:00:00", 18000, false}},
        {"tc_25.mkv", picture + "25 -metadata timecode=10:00:00:12 -c:v libx264",
         tessera::Timecode{"10:00:00:12", 900012, false}},
        {"tc_stream_25.mkv", picture + "25 -metadata:s:v:0 timecode=00:00:01:05 -c:v libx264",
         tessera::Timecode{"00:00:01:05", 30, false}},
        {"tc_none_25.mp4", picture + "25 -c:v libx264", std::nullopt},
        {"tc_bad_25.mkv", picture + "25 -metadata timecode=noon -c:v libx264", std::nullopt},
        {"tc_audio.mka", "-f lavfi -i sine=d=0.4 -metadata timecode=01:00:00:00 -c:a aac", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string path = MediaTest::FfmpegClip(c.file, c.arguments);
        ASSERT_FALSE(path.empty()) << c.file;
        const std::optional<tessera::Timecode> found = MediaProbe::Probe(path).startTimecode;
        ASSERT_EQ(found.has_value(), c.timecode.has_value()) << c.file;
        // The assertion above has settled that both sides agree, so this row expects no timecode
        // and has no fields to compare.
        if (!found) continue;
        EXPECT_EQ(found->text, c.timecode->text) << c.file;
        EXPECT_EQ(found->frame, c.timecode->frame) << c.file;
        EXPECT_EQ(found->dropFrame, c.timecode->dropFrame) << c.file;
    }
}

// A cover picture larger than the picture, an attached font and a second video stream: the
// picture decoded is the first video stream; the cover and the font are carried; the second
// video stream is not.
TEST(MediaProbe, TellsAttachedStreamsFromThePictureItDecodes)
{
    MediaTest::TempDirectory folder;
    const std::string cover = folder.File("front.png");
    const std::string font = folder.File("font.ttf");
    // At 640 × 480 it is far larger than the 64 × 48 picture, so choosing the video stream by size
    // would pick the cover and fail the width check below.
    ASSERT_TRUE(MediaTest::RunFfmpeg("-f lavfi -i testsrc=s=640x480 -frames:v 1 " + cover));
    std::ofstream(font) << "not really a font";
    const std::string picture = "-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 ";
    struct Case {
        const char* file;
        std::string arguments;
        // Stream numbers count in file order: in attached.mkv the two videos are 0 and 1, the
        // cover 2 and the font 3. The description names an attachment by its file name, and the
        // cover in the MP4 by its codec.
        std::vector<media::AttachedStreamInfo> attached;
        std::vector<std::string> uncarried;
    } cases[] = {
        {"cover.mp4",
         picture + "-i " + cover + " -map 0 -map 1 -c:v:0 libx264 -c:v:1 copy -disposition:v:1 attached_pic",
         {{1, true, "cover picture stream #1 (png)"}},
         {}},
        {"attached.mkv",
         picture + "-f lavfi -i testsrc2=s=32x32:r=25:d=0.4 -map 0 -map 1 -c:v libx264 -attach " + cover +
             " -metadata:s:t:0 mimetype=image/png -attach " + font + " -metadata:s:t:1 mimetype=font/ttf",
         {{2, true, "cover picture stream #2 (front.png)"}, {3, false, "attachment stream #3 (font.ttf)"}},
         {"video stream #1 (h264)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.File(c.file);
        ASSERT_TRUE(MediaTest::RunFfmpeg(c.arguments + " " + path));
        const media::MediaInfo info = MediaProbe::Probe(path);
        ASSERT_TRUE(info.video.has_value());
        EXPECT_EQ(info.video->streamIndex, 0);
        EXPECT_EQ(info.video->width, 64);
        // Asserted before the loop, which indexes both lists by the same i.
        ASSERT_EQ(info.attached.size(), c.attached.size());
        for (std::size_t i = 0; i < c.attached.size(); ++i) {
            EXPECT_EQ(info.attached[i].streamIndex, c.attached[i].streamIndex);
            EXPECT_EQ(info.attached[i].coverPicture, c.attached[i].coverPicture);
            EXPECT_EQ(info.attached[i].description, c.attached[i].description);
        }
        EXPECT_EQ(info.uncarried, c.uncarried);
    }
}

TEST(MediaProbe, AnImpossibleLengthInTheHeaderIsMeasuredFromTheFrames)
{
    // Matroska files whose header gives a length of -1 s, or of 10^12 s, more ticks than 64 bits
    // hold (both found by fuzzing): the lengths of the file and of its stream, which has none
    // of its own, are those of its 25 frames.
    const MediaTest::TempDirectory folder;
    const std::string path = folder.File("length.mkv");
    ASSERT_TRUE(MediaTest::RunFfmpeg("-f lavfi -i testsrc2=s=32x32:r=25:d=1 -c:v libx264 " + path));
    std::string bytes;
    {
        // The inner block closes the file before the loop below writes to the same path.
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The segment's Duration element: ID 0x4489, an 8-byte big-endian float of milliseconds.
    const std::size_t duration = bytes.find("\x44\x89\x88");
    ASSERT_NE(duration, std::string::npos);
    // -1000 ms is -1 s. 1e15 ms is 10^12 s, about 2.5 * 10^23 ticks, where 64 bits end near 9.2 *
    // 10^18.
    for (const double milliseconds : {-1000.0, 1e15}) {
        SCOPED_TRACE(milliseconds);
        const auto bits = std::bit_cast<std::uint64_t>(milliseconds);
        // Steps over the two bytes of ID and the one of size, then writes the highest byte first:
        // -1000.0 becomes C0 8F 40 and five zeros. Both rounds overwrite the same 8 bytes, so the
        // rest of the file stays as it was.
        for (int i = 0; i < 8; ++i) bytes[duration + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
        // The temporary stream is closed at the end of this statement, so the probe below reads a
        // complete file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

        const media::MediaInfo info = MediaProbe::Probe(path);
        ASSERT_TRUE(info.video.has_value());
        EXPECT_EQ(info.video->frameCount, 25);
        // 25 frames at 25 fps are exactly one second, 254016000000 ticks.
        EXPECT_EQ(info.video->duration, tessera::TickTime(25, info.video->frameRate));
        EXPECT_EQ(info.duration, info.video->duration);
    }
}

TEST(MediaProbe, ExplainsWhyAFileCannotBeUsed)
{
    const MediaTest::TempDirectory folder;
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.file);
        // Each row has a file name of its own in the shared folder, so no case meets what another
        // has left.
        const std::string path = folder.File(c.file);
        MakeErrorCase(c, path, folder);
        try {
            MediaProbe::Probe(path);
            // Reached only when the probe accepts the file; its result is of no interest here.
            ADD_FAILURE() << "no error";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.GetKind(), c.kind);
            EXPECT_EQ(error.GetPath(), path);
            const std::string message = error.what();
            // rfind from position 0 finds the text only at the very start, so this tests that the
            // message begins with the path and a colon.
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
            EXPECT_TRUE(message.ends_with(std::string(". ") + c.advice)) << message;
        }
    }
}

} // namespace
