/*
 * Checks that FfmpegVideoSource returns the picture that belongs on screen at a given time,
 * whatever the order of requests, and what its decoding modes change. ffmpeg renders small clips
 * with each frame's index drawn into its picture; a test opens the clip, asks PictureAt for a
 * time, packs the pixels and reads the index back. The TEST_P bodies run once for each row of
 * kIndexClips, while the plain TESTs make clips of their own, some of them compared pixel by pixel
 * between two sources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "MediaTestClips.h"
#include "media/FfmpegVideoSource.h"
#include "media/MediaError.h"

namespace {

using media::FfmpegVideoSource;
using tessera::TickTime;

// The ffmpeg arguments of the index clips spell this size out as s=80x48, so both have to change
// together.
constexpr int kWidth = 80;
constexpr int kHeight = 48;

// Clips whose frames show their index, with keyframes every `gop` frames and B-frames.
struct IndexClip {
    const char* file;
    // Handed to ffmpeg as text. DescribesTheFrameGrid compares it with "30000/1001" and takes
    // anything else for 25 fps, so a row with a third rate needs a new expectation there.
    const char* rate;
    const char* codecOptions;
    // At least 31: PicturesStayValidAfterLaterDecodes asks for frame 30.
    int frames;
};

// GoogleTest prints a parameter with this operator; without it a failure would show the struct as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const IndexClip& clip) { return out << clip.file; }

const IndexClip kIndexClips[] = {
    {"index_2997_gop12.mp4", "30000/1001", "-c:v libx264 -g 12 -bf 2", 90},
    // Matroska rounds times to milliseconds: 29.97 fps frames are not evenly spaced.
    {"index_2997_gop30.mkv", "30000/1001", "-c:v libx264 -g 30 -bf 3", 90},
    {"index_25_10bit.mov", "25", "-vf format=yuv420p10le -c:v libx264 -g 10", 60},
    {"index_25_intra.mkv", "25", "-c:v ffv1", 40},
    // Pictures that each stand alone are read as packets and decoded when looked at.
    {"index_25_prores.mov", "25", "-c:v prores_ks -pix_fmt yuv422p10le", 40},
    {"index_2997_mjpeg.mkv", "30000/1001", "-c:v mjpeg -q:v 2", 40},
    // MPEG-TS seeks land after the time asked; so do seeks into an open GOP.
    {"index_25_gop10.ts", "25", "-c:v libx264 -g 10 -bf 2", 60},
    {"index_2997_open_gop.mp4", "30000/1001", "-c:v libx264 -g 15 -bf 3 -x264-params open-gop=1", 90},
};

// The index is drawn inside the lavfi input, so a row's own -vf, as in the 10-bit clip, converts
// pictures that already carry it. Returns the path of the clip, empty on failure.
std::string MakeIndexClip(const IndexClip& clip)
{
    return MediaTest::FfmpegClip(clip.file, "-f lavfi -i color=c=black:s=80x48:r=" + std::string(clip.rate) +
                                                ",format=yuv420p,\"" + MediaTest::IndexFilter() + "\" -frames:v " +
                                                std::to_string(clip.frames) + " " + clip.codecOptions);
}

// Gives -2 when there is no picture, which can't be mistaken for a frame since indices start at 0.
// Packed pixels take four bytes, so a row is 80 * 4 = 320 bytes.
int IndexAt(FfmpegVideoSource& source, const TickTime& time)
{
    const auto picture = source.PictureAt(time);
    if (!picture) return -2;
    return MediaTest::ReadIndex(MediaTest::Pack(*picture, kWidth, kHeight).data(), kWidth, kHeight, kWidth * 4);
}

// Makes the clip before each test. A failed assertion in SetUp keeps the test body from running,
// so the bodies can rely on a path that isn't empty.
class FfmpegVideoSourceSeeking : public ::testing::TestWithParam<IndexClip> {
protected:
    void SetUp() override
    {
        path = MakeIndexClip(GetParam());
        ASSERT_FALSE(path.empty());
    }
    // Start of a frame on the grid the source itself reports, not on the rate text of the row.
    TickTime Frame(std::int64_t index, const FfmpegVideoSource& source) const
    {
        return TickTime(index, source.GetInfo().frameRate);
    }
    std::string path;
};

TEST_P(FfmpegVideoSourceSeeking, DescribesTheFrameGrid)
{
    FfmpegVideoSource source(path);
    EXPECT_EQ(source.GetPath(), path);
    EXPECT_EQ(source.GetInfo().width, kWidth);
    EXPECT_EQ(source.GetInfo().height, kHeight);
    EXPECT_EQ(source.GetInfo().frameCount, GetParam().frames);
    // A second has 254016000000 ticks: times 1001 / 30000 that is 8475667200 a frame, divided by
    // 25 it is 10160640000.
    const bool ntsc = std::string(GetParam().rate) == "30000/1001";
    EXPECT_EQ(source.GetInfo().frameRate.GetTicksPerFrame(), ntsc ? 8475667200 : 10160640000);
    // Millisecond timestamps of 29.97 fps frames step by 33 or 34: still a constant rate.
    EXPECT_FALSE(source.GetStreamInfo().variableFrameRate);
}

TEST_P(FfmpegVideoSourceSeeking, GivesEveryFrameInOrder)
{
    FfmpegVideoSource source(path);
    for (int k = 0; k < GetParam().frames; ++k) EXPECT_EQ(IndexAt(source, Frame(k, source)), k) << "frame " << k;
}

TEST_P(FfmpegVideoSourceSeeking, GivesTheRightFrameInAnyOrder)
{
    FfmpegVideoSource source(path);
    const int frames = GetParam().frames;
    std::vector<int> order(frames);
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed repeats the same order from run to run, so a failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // Back to the start, to the end, the same frame twice, one step on, short hops back.
    const int steps[] = {frames - 1, 0, frames / 2, frames / 2, frames / 2 + 1, 3, frames - 2, 1, frames - 1, 2};
    // Appended to the shuffle, so these jumps meet a source that has already sought about. With 40
    // frames they are 39, 0, 20, 20, 21, 3, 38, 1, 39, 2.
    order.insert(order.end(), std::begin(steps), std::end(steps));
    for (const int k : order) EXPECT_EQ(IndexAt(source, Frame(k, source)), k) << "frame " << k;
}

TEST_P(FfmpegVideoSourceSeeking, TimesWithinAFrameGiveThatFrame)
{
    FfmpegVideoSource source(path);
    const std::int64_t ticksPerFrame = source.GetInfo().frameRate.GetTicksPerFrame();
    for (const int k : {7, 3, GetParam().frames - 1, 20}) {
        // The last tick that still belongs to frame k; one tick more is the start of frame k + 1.
        // For the last frame it is also the last time that has a picture.
        EXPECT_EQ(IndexAt(source, Frame(k, source) + TickTime::FromTicks(ticksPerFrame - 1)), k);
        EXPECT_EQ(IndexAt(source, Frame(k, source) + TickTime::FromTicks(ticksPerFrame / 2)), k);
    }
}

TEST_P(FfmpegVideoSourceSeeking, GivesNothingOutsideTheStreamAndRecovers)
{
    FfmpegVideoSource source(path);
    EXPECT_EQ(source.PictureAt(TickTime::FromTicks(-1)), nullptr);
    // The end is exclusive: with 40 frames, numbered 0 to 39, the start of frame 40 is already
    // outside. Valid requests follow the failed ones on the same source, to show that a miss
    // leaves it usable.
    EXPECT_EQ(source.PictureAt(Frame(GetParam().frames, source)), nullptr);
    EXPECT_EQ(IndexAt(source, Frame(5, source)), 5);
    EXPECT_EQ(source.PictureAt(Frame(GetParam().frames + 100, source)), nullptr);
    EXPECT_EQ(IndexAt(source, Frame(GetParam().frames - 1, source)), GetParam().frames - 1);
}

TEST_P(FfmpegVideoSourceSeeking, PicturesStayValidAfterLaterDecodes)
{
    FfmpegVideoSource source(path);
    std::vector<std::shared_ptr<const media::IPicture>> kept;
    // The shared pointers keep these pictures alive while the loop below decodes the whole clip
    // again. Their pixels are read only afterwards, so a source that reused a buffer still held
    // here would show a wrong index.
    for (const int k : {4, 5, 30, 2}) kept.push_back(source.PictureAt(Frame(k, source)));
    for (int k = 0; k < GetParam().frames; ++k) source.PictureAt(Frame(k, source));
    const int expected[] = {4, 5, 30, 2};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_NE(kept[i], nullptr);
        EXPECT_EQ(MediaTest::ReadIndex(MediaTest::Pack(*kept[i], kWidth, kHeight).data(), kWidth, kHeight, kWidth * 4),
                  expected[i]);
    }
}

// Packs a frame at the size asked, which may be smaller than the clip's. The result is empty when
// there is no picture.
std::vector<std::uint8_t> PackedAt(FfmpegVideoSource& source, std::int64_t frame, int width, int height)
{
    const auto picture = source.PictureAt(TickTime(frame, source.GetInfo().frameRate));
    return picture ? MediaTest::Pack(*picture, width, height) : std::vector<std::uint8_t>();
}

TEST_P(FfmpegVideoSourceSeeking, FastDecodingShowsTheSameFrames)
{
    FfmpegVideoSource source(path);
    // Three frames decoded exactly first, so that the mode changes in the middle of a run: frame 3
    // simply follows on, and the requests after it jump ahead, back and to the end.
    for (const int k : {0, 1, 2}) source.PictureAt(Frame(k, source));
    source.SetDecoding(media::Decoding::Fast);
    for (const int k : {3, 4, 20, 10, GetParam().frames - 1}) {
        const std::vector<std::uint8_t> pixels = PackedAt(source, k, kWidth / 2, kHeight / 2);
        ASSERT_FALSE(pixels.empty()) << k;
        // The picture is packed at 40 × 24, so a row has 40 * 4 = 160 bytes, written here as
        // kWidth * 2.
        EXPECT_EQ(MediaTest::ReadIndex(pixels.data(), kWidth / 2, kHeight / 2, kWidth * 2), k);
    }
}

// Coarse H.264 of a busy picture, 320 × 192, where the deblocking filter and the colour show.
std::string BusyClip()
{
    return MediaTest::FfmpegClip(
        "busy_crf40.mp4", "-f lavfi -i testsrc2=s=320x192:r=25 -frames:v 50 -c:v libx264 -g 25 -crf 40 -pix_fmt yuv420p");
}

TEST(FfmpegVideoSource, FastDecodingDiffersAndExactDecodingComesBackBitForBit)
{
    const std::string path = BusyClip();
    ASSERT_FALSE(path.empty());
    constexpr int kPackedWidth = 160, kPackedHeight = 96;
    FfmpegVideoSource exact(path);
    FfmpegVideoSource source(path);
    // Starts the source in exact mode, so that switching to Fast happens with decoding under way
    // and not on a fresh source.
    PackedAt(source, 10, kPackedWidth, kPackedHeight);
    source.SetDecoding(media::Decoding::Fast);
    int differing = 0;
    // 29 frames, 11 to 39, of which more than 20 must differ from the exact ones; a few may come
    // out the same.
    for (int k = 11; k < 40; ++k)
        differing += PackedAt(source, k, kPackedWidth, kPackedHeight) != PackedAt(exact, k, kPackedWidth, kPackedHeight);
    EXPECT_GT(differing, 20) << "fast decoding leaves something out";
    source.SetDecoding(media::Decoding::Exact);
    // Frame 39 was the last one decoded fast, so asking for it again shows that its picture isn't
    // reused. Frames 40 and 41 would carry errors on if they were predicted from fast-decoded
    // references; 5 and 49 are reached by jumps.
    for (const int k : {39, 40, 41, 5, 49})
        EXPECT_EQ(PackedAt(source, k, kPackedWidth, kPackedHeight), PackedAt(exact, k, kPackedWidth, kPackedHeight)) << k;
}

TEST(FfmpegVideoSource, ExactLumaOnlyScalesTheExactLumaAndLeavesOutTheColour)
{
    const std::string path = BusyClip();
    ASSERT_FALSE(path.empty());
    FfmpegVideoSource exact(path);
    FfmpegVideoSource source(path);
    PackedAt(source, 3, 160, 96);
    source.SetDecoding(media::Decoding::ExactLumaOnly);
    for (const int k : {4, 30, 12, 49}) {
        const std::vector<std::uint8_t> scaled = PackedAt(source, k, 111, 67), inColour = PackedAt(exact, k, 111, 67);
        ASSERT_EQ(scaled.size(), inColour.size()) << k;
        int colourful = 0;
        // In each four-byte pixel, bytes 0 and 1 hold the colour and byte 2 the luma. Neutral
        // colour is 128 in both, and 128 + 256 * 128 = 32896 checks the two in one comparison.
        for (std::size_t i = 0; i < scaled.size(); i += 4) {
            ASSERT_EQ(scaled[i + 2], inColour[i + 2]) << "frame " << k << ", pixel " << i / 4;
            ASSERT_EQ(scaled[i] + 256 * scaled[i + 1], 128 + 256 * 128) << "frame " << k << ", pixel " << i / 4;
            colourful += inColour[i] != 128 || inColour[i + 1] != 128;
        }
        // Proves that the frame has colour at this size; on a grey picture the neutral values
        // above would show nothing.
        EXPECT_GT(colourful, 0) << k;
        // Unscaled, nothing is saved by leaving the colour out.
        EXPECT_EQ(PackedAt(source, k, 320, 192), PackedAt(exact, k, 320, 192)) << k;
    }
    // Frame 49 was also the last one asked for in luma only, so its colour has to come back for
    // the very same frame.
    source.SetDecoding(media::Decoding::Exact);
    EXPECT_EQ(PackedAt(source, 49, 111, 67), PackedAt(exact, 49, 111, 67));
}

// A row added to kIndexClips goes through the whole suite with no other change.
INSTANTIATE_TEST_SUITE_P(IndexClips, FfmpegVideoSourceSeeking, ::testing::ValuesIn(kIndexClips));

// 30 frames: ten 40 ms apart, ten held for 100 ms each, ten only 20 ms apart; a 25 fps grid.
std::int64_t VariableRateMilliseconds(int frame)
{
    // The three pieces meet without a jump: frame 10 is at 400 ms, frame 20 at 1400 ms, the last,
    // 29, at 1580 ms. The setpts expression of the test below states the same times and has to
    // change with them.
    if (frame < 10) return 40 * frame;
    if (frame < 20) return 400 + 100 * (frame - 10);
    return 1400 + 20 * (frame - 20);
}

TEST(FfmpegVideoSource, HoldsAndDropsVariableRateFramesOnTheGrid)
{
    // With settb=1/1000 the setpts values count milliseconds, and passthrough stops ffmpeg from
    // evening the times out to a constant rate.
    const std::string path = MediaTest::FfmpegClip(
        "index_vfr.mkv", "-f lavfi -i color=c=black:s=80x48:r=25,format=yuv420p -vf \"" + MediaTest::IndexFilter() +
                             ",settb=1/1000,setpts='if(lt(N,10),N*40,if(lt(N,20),400+(N-10)*100,1400+(N-20)*20))'\" "
                             "-frames:v 30 -fps_mode passthrough -enc_time_base:v 1/1000 -c:v libx264 -bf 0");
    ASSERT_FALSE(path.empty());
    FfmpegVideoSource source(path);
    ASSERT_TRUE(source.GetStreamInfo().variableFrameRate);
    ASSERT_EQ(source.GetInfo().frameRate.GetTicksPerFrame(), 10160640000);
    // 1.62 s: the muxer gives the last picture the nominal 40 ms.
    ASSERT_EQ(source.GetInfo().frameCount, 41);

    // Grid frame k shows the last picture on screen by 40 k + 20 ms.
    std::vector<int> expected(41);
    // Grid frame 11 looks at 460 ms and still shows picture 10, since picture 11 starts at 500.
    // Grid frame 34 looks at 1380 ms and shows 19, frame 35 at 1420 ms and shows 21: picture 20,
    // from 1400 ms, is dropped.
    for (int k = 0; k < 41; ++k) {
        int shown = 0;
        while (shown + 1 < 30 && VariableRateMilliseconds(shown + 1) <= 40 * k + 20) ++shown;
        expected[k] = shown;
    }
    for (int k = 0; k < 41; ++k)
        EXPECT_EQ(IndexAt(source, TickTime(k, source.GetInfo().frameRate)), expected[k]) << "grid frame " << k;
    std::vector<int> order(41);
    std::iota(order.begin(), order.end(), 0);
    // The same grid again out of order on the same source: held and dropped pictures mustn't
    // depend on what was decoded before.
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (const int k : order)
        EXPECT_EQ(IndexAt(source, TickTime(k, source.GetInfo().frameRate)), expected[k]) << "grid frame " << k;
}

TEST(FfmpegVideoSource, RefusesAFileWithoutVideo)
{
    const std::string path = MediaTest::FfmpegClip("sine_only.wav", "-f lavfi -i sine=r=44100:d=1 -c:a pcm_s16le");
    ASSERT_FALSE(path.empty());
    try {
        FfmpegVideoSource source(path);
        // Reached only if the constructor accepts the file; an exception of another type isn't
        // caught here and fails the test as well.
        ADD_FAILURE() << "no error";
    } catch (const media::MediaError& error) {
        EXPECT_EQ(error.GetKind(), media::MediaError::Kind::NoStreams);
        EXPECT_NE(std::string(error.what()).find("has no video stream"), std::string::npos) << error.what();
    }
}

} // namespace
