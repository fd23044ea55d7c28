/*
 * Checks the pixels that pictures read by FfmpegVideoSource give when packed, copied, decoded late
 * or dissolved. The tests make small clips through MediaTest::FfmpegClip, open them as sources and
 * take pictures by time with PictureAt. What comes out is held either against levels known from
 * the filter that drew the clip, or against a second route to the same pixels: an exact picture, a
 * single-threaded pass, another source on the same file, or a mix of packed bytes. Packed pixels
 * are four bytes each in the order V, U, Y, A, so luma is read at offset 2 throughout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "MediaTestClips.h"
#include "media/AreaScaler.h"
#include "media/FfmpegPicture.h"
#include "media/FfmpegVideoSource.h"
#include "media/PacketDecoder.h"
#include "plinth/ByteMixing.h"

namespace {

using media::FfmpegPicture;
using media::FfmpegVideoSource;
using tessera::TickTime;

// A flat picture of known levels in each pixel layout and depth the sources meet; packed at
// its own size, smaller and (odd) larger, every pixel must keep them.
struct FlatClip {
    const char* file;
    const char* arguments;
    // Size the decoded picture must report. Odd values such as 17x17 exercise chroma planes and
    // rows that do not divide evenly.
    int width, height;
    // Expected 8-bit video-range levels.
    int y, u, v;
    // Largest allowed difference from y, u or v in any single pixel, in 8-bit steps. The lossless
    // ffv1 rows allow 1, the lossy codecs 2 or 3.
    int tolerance;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its file name
// instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const FlatClip& clip) { return out << clip.file; }

// Joins adjacent string literals, so both arguments must be literals themselves. The geq filter
// writes the same three levels the table rows expect: 100, 60 and 200. The text ends after the
// frame count with a space, so that encoder options can follow directly.
#define FLAT_SOURCE(size, format) "-f lavfi -i color=c=black:s=" size ",format=" format ",geq=lum=100:cb=60:cr=200 -frames:v 3 "

// The levels stay the same in 8-bit terms whatever the depth: a 10-bit row stores them times four,
// 100 as 400, and packing must bring them back. Changing the levels in FLAT_SOURCE means changing
// them in every row here.
const FlatClip kFlatClips[] = {
    {"flat_420.mp4", FLAT_SOURCE("64x48", "yuv420p") "-c:v libx264", 64, 48, 100, 60, 200, 2},
    {"flat_444_odd.mkv", FLAT_SOURCE("17x17", "yuv444p") "-c:v libx264", 17, 17, 100, 60, 200, 2},
    {"flat_420_10bit.mkv", FLAT_SOURCE("64x48", "yuv420p") "-vf format=yuv420p10le -c:v ffv1", 64, 48, 100, 60, 200, 1},
    {"flat_444_10bit_odd.mkv", FLAT_SOURCE("33x17", "yuv444p") "-vf format=yuv444p10le -c:v ffv1", 33, 17, 100, 60, 200, 1},
    {"flat_422_10bit.mov", FLAT_SOURCE("64x48", "yuv422p") "-vf format=yuv422p10le -c:v prores_ks", 64, 48, 100, 60, 200, 2},
    // Stored in full range as 98, 51, 210 (FFmpeg converts the filter's video-range levels for
    // the JPEG encoder); the picture must convert them back.
    {"flat_full_range.mkv", FLAT_SOURCE("64x48", "yuv420p") "-pix_fmt yuvj420p -c:v mjpeg -q:v 2", 64, 48, 100, 60, 200, 3},
    // Full range told by the stream's flag alone (there is no 10-bit JPEG layout).
    {"flat_full_range_10bit.mkv",
     FLAT_SOURCE("64x48", "yuv420p") "-vf scale=out_range=pc,format=yuv420p10le -color_range pc -c:v libx264", 64, 48,
     100, 60, 200, 2},
};

#undef FLAT_SOURCE

// Carries no state; it only binds the tests below to a FlatClip parameter, so both run once for
// each row of kFlatClips.
class FfmpegPictureFormats : public ::testing::TestWithParam<FlatClip> {};

// Since the source picture is flat, scaling to any size must give the same levels in every pixel,
// edges included. A wrong chroma position, a row read past its end or a missed range conversion
// therefore shows up as a deviation in some pixel.
TEST_P(FfmpegPictureFormats, PacksEveryPixelAtAnySize)
{
    const FlatClip& clip = GetParam();
    const std::string path = MediaTest::FfmpegClip(clip.file, clip.arguments);
    ASSERT_FALSE(path.empty());
    FfmpegVideoSource source(path);
    const auto picture = source.PictureAt(TickTime::kZero);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->GetWidth(), clip.width);
    ASSERT_EQ(picture->GetHeight(), clip.height);

    // The picture's own size, a reduction, and an enlargement that is always odd: 64x48 becomes
    // 129x97 and 17x17 becomes 35x35.
    const std::pair<int, int> sizes[] = {{clip.width, clip.height}, {8, 6}, {2 * clip.width + 1, 2 * clip.height + 1}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // Rows padded, to show the stride is honoured.
        const int rowStride = width * 4 + 12;
        // The fill value 7 is none of the expected levels nor the alpha of 255, so a pixel left
        // unwritten fails the checks below.
        std::vector<std::uint8_t> pixels(std::size_t(rowStride) * height, 7);
        picture->PackVUYA(width, height, pixels.data(), rowStride);
        int worst = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows start at multiples of the padded stride, not of width * 4: at 64 pixels
                // wide a row holds 256 bytes of pixels but starts 268 bytes after the last.
                const std::uint8_t* p = &pixels[std::size_t(y) * rowStride + 4 * x];
                worst = std::max({worst, std::abs(p[0] - clip.v), std::abs(p[1] - clip.u), std::abs(p[2] - clip.y)});
                ASSERT_EQ(p[3], 255);
            }
            // The 12 bytes after the pixels of each row must still hold the fill value; a packer
            // that writes beyond the row's width would change them.
            for (int pad = width * 4; pad < rowStride; ++pad) ASSERT_EQ(pixels[std::size_t(y) * rowStride + pad], 7);
        }
        EXPECT_LE(worst, clip.tolerance);
    }
}

// Whatever layout and depth the clip has, the copy must come out as three 8-bit planes with chroma
// halved both ways. The 4:2:2 and 4:4:4 rows thus need their chroma reduced and the 10-bit rows
// their depth.
TEST_P(FfmpegPictureFormats, CopiesFullSize420ForEncoding)
{
    const FlatClip& clip = GetParam();
    const std::string path = MediaTest::FfmpegClip(clip.file, clip.arguments);
    ASSERT_FALSE(path.empty());
    FfmpegVideoSource source(path);
    // CopyYuv420p is called on the concrete class, while PictureAt hands out the interface. The
    // cast yields null for another kind of picture, which the next line catches.
    const auto picture = std::dynamic_pointer_cast<const FfmpegPicture>(source.PictureAt(TickTime::kZero));
    ASSERT_NE(picture, nullptr);
    // Chroma sizes round up, so that the last odd column and row have a sample too: 17 luma
    // columns need 9 chroma columns.
    const int chromaWidth = (clip.width + 1) / 2, chromaHeight = (clip.height + 1) / 2;
    // Each stride is wider than its plane, and luma's padding differs from chroma's, so taking the
    // width, or one plane's stride for another's, misplaces the rows.
    const std::int32_t strides[3] = {clip.width + 5, chromaWidth + 3, chromaWidth + 3};
    std::vector<std::uint8_t> y(std::size_t(strides[0]) * clip.height), u(std::size_t(strides[1]) * chromaHeight),
        v(std::size_t(strides[2]) * chromaHeight);
    std::uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
    picture->CopyYuv420p(planes, strides);
    // The plane member is a reference to y, u or v, so the table sees what the copy wrote without
    // duplicating the buffers.
    const struct {
        const std::vector<std::uint8_t>& plane;
        int stride, width, height, expected;
    } checks[] = {{y, strides[0], clip.width, clip.height, clip.y},
                  {u, strides[1], chromaWidth, chromaHeight, clip.u},
                  {v, strides[2], chromaWidth, chromaHeight, clip.v}};
    for (const auto& check : checks) {
        int worst = 0;
        for (int row = 0; row < check.height; ++row)
            for (int x = 0; x < check.width; ++x)
                worst = std::max(worst, std::abs(check.plane[std::size_t(row) * check.stride + x] - check.expected));
        EXPECT_LE(worst, clip.tolerance) << "plane expected at " << check.expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FfmpegPictureFormats, ::testing::ValuesIn(kFlatClips));

// Lossless intra pictures decode fast as they do exactly, so only the scaling tells the ways apart.
TEST(FfmpegPicture, FastPicturesShrinkTheirLumaByTheAreaScalerAndEnlargeItAsExactOnes)
{
    constexpr int kWidth = 320, kHeight = 192;
    const std::string path = MediaTest::FfmpegClip(
        "busy_ffv1.mkv", "-f lavfi -i testsrc2=s=320x192:r=25 -frames:v 2 -pix_fmt yuv420p -c:v ffv1");
    ASSERT_FALSE(path.empty());
    // Two sources on one file, because SetDecoding applies to a whole source; it is called before
    // the first picture is asked for.
    FfmpegVideoSource exact(path);
    FfmpegVideoSource fast(path);
    fast.SetDecoding(media::Decoding::Fast);
    const auto exactPicture = std::dynamic_pointer_cast<const FfmpegPicture>(exact.PictureAt(TickTime::kZero));
    const auto fastPicture = fast.PictureAt(TickTime::kZero);
    ASSERT_TRUE(exactPicture && fastPicture);

    // The 4:2:0 planes of 320x192: 61440 bytes of luma and 15360 for each chroma plane. Only the
    // luma is used afterwards, as the input of the reference scaling.
    std::vector<std::uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4), v(u.size());
    std::uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
    const std::int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    exactPicture->CopyYuv420p(planes, strides);
    // A reduction in both directions by uneven ratios, one in width alone, and an enlargement by
    // one pixel each way.
    const std::pair<int, int> sizes[] = {{128, 77}, {kWidth / 2, kHeight}, {kWidth + 1, kHeight + 1}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<std::uint8_t> expected(std::size_t(width) * height);
        // The reference follows the same question the scaler answers about itself. Where it
        // shrinks, the full-size exact luma goes through AreaScaler; otherwise the exact picture's
        // own packing supplies the luma.
        if (media::AreaScaler::Shrinks(kWidth, kHeight, width, height)) {
            media::AreaScaler(kWidth, kHeight, width, height).Scale(y.data(), kWidth, expected.data(), width);
        } else {
            const std::vector<std::uint8_t> pixels = MediaTest::Pack(*exactPicture, width, height);
            for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = pixels[4 * i + 2];
        }
        const std::vector<std::uint8_t> pixels = MediaTest::Pack(*fastPicture, width, height);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(pixels[4 * i + 2], expected[i]) << "pixel " << i;
            // Compares V and U in one go: both must be the neutral 128. As each is below 256, the
            // sum 32896 can come only from that pair.
            ASSERT_EQ(pixels[4 * i] + 256 * pixels[4 * i + 1], 128 + 256 * 128) << "pixel " << i;
        }
    }
}

// Packs every picture at every size on one thread first, then has eight threads repeat this on the
// shared pictures and compares the bytes. State shared between concurrent packs would make some
// result differ.
TEST(FfmpegPicture, PacksFromManyThreadsAtOnce)
{
    const std::string path = MediaTest::FfmpegClip(
        "index_threads.mp4",
        "-f lavfi -i color=c=black:s=80x48:r=25,format=yuv420p,\"" + MediaTest::IndexFilter() + "\" -frames:v 12 -c:v libx264");
    ASSERT_FALSE(path.empty());
    FfmpegVideoSource source(path);
    std::vector<std::shared_ptr<const media::IPicture>> pictures;
    for (int k = 0; k < 12; ++k) pictures.push_back(source.PictureAt(TickTime(k, source.GetInfo().frameRate)));

    // Sizes that make each thread switch between scaling set-ups.
    const std::pair<int, int> sizes[] = {{80, 48}, {40, 24}, {33, 17}, {160, 96}};
    // Laid out picture by picture, four sizes to each: picture k at size s is at k * 4 + s. The 4
    // is the length of sizes and must change with it.
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto& picture : pictures)
        for (const auto& [width, height] : sizes) expected.push_back(MediaTest::Pack(*picture, width, height));
    // Confirms that the reference itself shows picture k, read from the full-size entry with its
    // stride of 80 * 4 = 320 bytes. Otherwise a source returning one picture for all times would
    // pass the threaded comparison.
    for (std::size_t k = 0; k < pictures.size(); ++k)
        ASSERT_EQ(MediaTest::ReadIndex(expected[k * 4].data(), 80, 48, 320), int(k));

    // One counter per thread: each writes only its own element, so no lock is needed, and they are
    // read after the joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t k = 0; k < pictures.size(); ++k)
                    for (std::size_t s = 0; s < std::size(sizes); ++s) {
                        // Shifts the choice by thread and size, so threads work on different
                        // pictures at a given step: with k = 0 and s = 1, thread 3 takes picture
                        // 4.
                        const std::size_t pick = (k + std::size_t(t) + s) % pictures.size();
                        const auto& [width, height] = sizes[s];
                        if (MediaTest::Pack(*pictures[pick], width, height) != expected[pick * 4 + s]) ++mismatches[t];
                    }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// A picture read as its packet decodes on the thread that first looks at it, to the pixels the
// stream's own decoder gives, however many threads look first at once.
TEST(FfmpegPicture, ReadAsItsPacketDecodesWhenFirstLookedAtFromAnyThread)
{
    const std::string path = MediaTest::FfmpegClip(
        "index_threads_prores.mov", "-f lavfi -i color=c=black:s=80x48:r=25,format=yuv420p,\"" +
                                        MediaTest::IndexFilter() + "\" -frames:v 12 -c:v prores_ks -pix_fmt yuv422p10le");
    ASSERT_FALSE(path.empty());
    FfmpegVideoSource decoded(path);
    // Measuring decodes every picture on the source's decoder; unscaled it packs as exactly.
    decoded.SetDecoding(media::Decoding::ExactLumaOnly);
    // Keeps its default decoding, unlike the source above, so that its pictures still carry their
    // packets.
    FfmpegVideoSource read(path);
    std::vector<std::vector<std::uint8_t>> expected;
    std::vector<std::shared_ptr<const media::IPicture>> pictures;
    // The pictures from the second source are collected but not packed here; packing them would
    // decode them on this thread, and the threads below would no longer be first.
    for (int k = 0; k < 12; ++k) {
        const TickTime time(k, decoded.GetInfo().frameRate);
        expected.push_back(MediaTest::Pack(*decoded.PictureAt(time), 80, 48));
        ASSERT_EQ(MediaTest::ReadIndex(expected.back().data(), 80, 48, 320), k);
        pictures.push_back(read.PictureAt(time));
        // A packet that is still attached shows that the picture came by the path under test
        // rather than from the source's own decoder.
        EXPECT_NE(static_cast<const FfmpegPicture&>(*pictures.back()).GetSourcePacket().packet, nullptr) << k;
    }

    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < pictures.size(); ++k) {
                // As 5 and 12 share no factor, each thread visits all twelve pictures once, and
                // each starts at a different one: thread 0 goes 0, 5, 10, 3 and so on. Changing
                // the number of pictures to a multiple of 5 would leave some unvisited.
                const std::size_t pick = (k * 5 + std::size_t(t)) % pictures.size();
                if (MediaTest::Pack(*pictures[pick], 80, 48) != expected[pick]) ++mismatches[t];
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// A packet its decoder rejects (damage a copy keeps as it is) shows video-range black at the
// stream's size and depth instead of failing the render.
TEST(FfmpegPicture, ReadAsAPacketItsDecoderRejectsShowsBlack)
{
    const std::string path = MediaTest::FfmpegClip(
        "flat_prores.mov", "-f lavfi -i color=c=white:s=64x48:r=25 -frames:v 2 -c:v prores_ks -pix_fmt yuv422p10le");
    ASSERT_FALSE(path.empty());
    FfmpegVideoSource source(path);
    const auto& picture = static_cast<const FfmpegPicture&>(*source.PictureAt(TickTime()));
    const media::SourcePacket& original = picture.GetSourcePacket();
    ASSERT_NE(original.packet, nullptr);
    media::PacketPtr damaged = media::AllocatePacket();
    // Allocates a payload of the original's size that this packet owns, so zeroing it leaves the
    // source's packet untouched.
    ASSERT_EQ(av_new_packet(damaged.get(), original.packet->size), 0);
    std::memset(damaged->data, 0, std::size_t(damaged->size));
    const auto decoder = std::make_shared<const media::PacketDecoder>(original.stream, 1, 25);
    // Ownership of the damaged packet moves into the picture here, so damaged must not be used
    // afterwards. The stream description is the original's, from which the picture can still tell
    // its format.
    const FfmpegPicture black(media::SourcePacket{std::shared_ptr<const AVPacket>(std::move(damaged)), original.stream},
                              decoder, 64, 48);
    const std::vector<std::uint8_t> pixels = MediaTest::Pack(black, 64, 48);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ((std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]}), (std::vector<int>{128, 128, 16})) << i / 4;
    // The frame must exist even though decoding failed, and in the stream's own pixel format, so a
    // caller that works at the source's depth gets black as well.
    const AVFrame* frame = black.ExactFrame(64, 48);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->format, original.stream->format);
    // The picture's own packet decodes as ever.
    EXPECT_EQ(MediaTest::Pack(picture, 64, 48)[2], 235);
}

// A dissolve of two decoded pictures, made plane by plane, packs to the bytes that mixing their
// packed pixels makes, for every plain 8-bit layout, odd sizes among them; pictures that do not
// mix in their own form give none.
TEST(FfmpegPicture, DissolvesPlaneByPlaneAsItsPackedPixelsMix)
{
    struct Clip {
        const char* file;
        const char* arguments;
    };
// Cut from a larger pattern through 4:4:4, so that odd sizes stay odd.
#define MOVING(size) "-f lavfi -i testsrc2=s=80x60:r=25 -frames:v 6 -vf format=yuv444p,crop=" size ":0:0,format="
    for (const Clip clip : {Clip{"moving_420.mp4", MOVING("64:48") "yuv420p -c:v libx264"},
                            Clip{"moving_422.mp4", MOVING("64:48") "yuv422p -c:v libx264"},
                            Clip{"moving_420_odd.mkv", MOVING("65:49") "yuv420p -c:v ffv1"},
                            Clip{"moving_444_odd.mkv", MOVING("17:17") "yuv444p -c:v libx264"}}) {
        const std::string path = MediaTest::FfmpegClip(clip.file, clip.arguments);
        ASSERT_FALSE(path.empty());
        FfmpegVideoSource source(path);
        const auto outgoing = source.PictureAt(TickTime::kZero);
        // The last of the six frames, as far from the first as the clip allows, so that the two
        // pictures differ.
        const auto incoming = source.PictureAt(TickTime(5, source.GetInfo().frameRate));
        ASSERT_TRUE(outgoing && incoming);
        const int width = outgoing->GetWidth(), height = outgoing->GetHeight();
        for (const float mix : {0.0f, 0.3f, 0.5f, 0.75f}) {
            const auto dissolve = outgoing->DissolveTo(*incoming, mix);
            ASSERT_NE(dissolve, nullptr) << clip.file;
            // Packs the outgoing picture into the buffer that then serves as both first input and
            // output of the mix, at the picture's own size so that no scaling enters the
            // comparison.
            std::vector<std::uint8_t> expected = MediaTest::Pack(*outgoing, width, height);
            plinth::MixBytes(expected.data(), MediaTest::Pack(*incoming, width, height).data(), expected.data(),
                             expected.size(), mix);
            EXPECT_EQ(expected, MediaTest::Pack(*dissolve, width, height)) << clip.file << " at " << mix;
        }
    }

    // A pair that DissolveTo must turn down, with the reason printed on failure. The decoding
    // applies to the outgoing source only.
    struct Refusal {
        const char* what;
        Clip outgoing, incoming;
        media::Decoding decoding;
    };
    const Clip small{"moving_420.mp4", MOVING("64:48") "yuv420p -c:v libx264"};
    for (const Refusal& refusal :
         {Refusal{"other sizes", small, Clip{"moving_420_odd.mkv", MOVING("65:49") "yuv420p -c:v ffv1"},
                  media::Decoding::Exact},
          Refusal{"full range", Clip{"moving_full.mkv", MOVING("64:48") "yuvj420p -c:v mjpeg"},
                  Clip{"moving_full.mkv", ""}, media::Decoding::Exact},
          Refusal{"decoded fast", small, small, media::Decoding::Fast}}) {
        FfmpegVideoSource outgoing(MediaTest::FfmpegClip(refusal.outgoing.file, refusal.outgoing.arguments));
        FfmpegVideoSource incoming(MediaTest::FfmpegClip(refusal.incoming.file, refusal.incoming.arguments));
        outgoing.SetDecoding(refusal.decoding);
        const auto a = outgoing.PictureAt(TickTime::kZero), b = incoming.PictureAt(TickTime::kZero);
        ASSERT_TRUE(a && b) << refusal.what;
        // Refusal is a null result, not an exception, so callers have to test for it before using
        // the dissolve.
        EXPECT_EQ(a->DissolveTo(*b, 0.5f), nullptr) << refusal.what;
    }

    // Deeper samples mix in their own depth: a picture dissolved into itself keeps every one of
    // its 10 bits, which a step through 8 would lose.
    FfmpegVideoSource deep(MediaTest::FfmpegClip("moving_10bit.mkv", MOVING("64:48") "yuv420p10le -c:v ffv1"));
    const auto picture = deep.PictureAt(TickTime::kZero);
    ASSERT_TRUE(picture);
    const auto mixed = std::dynamic_pointer_cast<const FfmpegPicture>(picture->DissolveTo(*picture, 0.5f));
    ASSERT_TRUE(mixed);
    // ExactFrame at the picture's own size gives access to the stored samples; packed pixels have
    // only 8 bits and could not show a loss of the lower two.
    const AVFrame* before = dynamic_cast<const FfmpegPicture&>(*picture).ExactFrame(64, 48);
    const AVFrame* after = mixed->ExactFrame(64, 48);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->format, before->format);
    // Compares the luma row by row, since the two frames may have different line sizes and the
    // padding after a row is not picture data. A 10-bit sample takes two bytes, hence 64 * 2 = 128
    // bytes a row.
    for (int row = 0; row < 48; ++row)
        ASSERT_EQ(std::memcmp(before->data[0] + row * before->linesize[0], after->data[0] + row * after->linesize[0],
                              64 * 2),
                  0)
            << "row " << row;
#undef MOVING
}

} // namespace
