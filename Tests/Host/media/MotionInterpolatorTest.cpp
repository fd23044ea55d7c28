#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "media/FfmpegPicture.h"
#include "media/MotionInterpolator.h"

namespace {

using media::FramePtr;
using media::MotionInterpolator;

constexpr int kWidth = 192;
constexpr int kHeight = 128;

// A textured square of 48 pixels with its top left corner at `squareX` over a textured
// background that stays, at levels in [0, 1] of the sample's range; with a `seed`, another
// shot: blocks of 4 pixels at levels of its own, which no motion makes of the first.
double Scene(double x, double y, double squareX, int seed)
{
    if (seed != 0) {
        const unsigned hash = (unsigned(x) / 4 * 73856093u) ^ (unsigned(y) / 4 * 19349663u) ^ (unsigned(seed) * 83492791u);
        return 0.1 + 0.8 * double(hash % 1000u) / 1000.0;
    }
    const double s = seed;
    if (x >= squareX && x < squareX + 48 && y >= 40 && y < 88) {
        const double u = x - squareX, v = y - 40;
        return 0.5 + 0.3 * std::sin(u * 0.45 + s) * std::cos(v * 0.35) + 0.15 * std::sin((u + v) * 0.9);
    }
    return 0.4 + 0.2 * std::sin(x * 0.09 + y * 0.05 + s) + 0.15 * std::cos(x * 0.04 - y * 0.11 + 2.0 * s);
}

// A picture of `format` with the scene in every plane, the chroma sampled at its own size.
FramePtr Picture(AVPixelFormat format, double squareX, int seed = 0)
{
    FramePtr frame = media::AllocateFrame();
    frame->format = format;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    const int top = (1 << description->comp[0].depth) - 1;
    for (int p = 0; p < description->nb_components; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int shiftX = chroma ? description->log2_chroma_w : 0, shiftY = chroma ? description->log2_chroma_h : 0;
        for (int y = 0; y < AV_CEIL_RSHIFT(kHeight, shiftY); ++y) {
            for (int x = 0; x < AV_CEIL_RSHIFT(kWidth, shiftX); ++x) {
                // Each plane a little different, so that a plane taken for another shows.
                const double level = Scene((x << shiftX) + p * 0.5, y << shiftY, squareX, seed) * (0.8 + 0.05 * p);
                const int value = int(std::lround(level * top));
                std::uint8_t* row = frame->data[p] + std::ptrdiff_t(y) * frame->linesize[p];
                if (top > 255)
                    reinterpret_cast<std::uint16_t*>(row)[x] = std::uint16_t(value);
                else
                    row[x] = std::uint8_t(value);
            }
        }
    }
    return frame;
}

// PSNR of plane `p` of `a` against `b`, in the sample's own range.
double Psnr(const AVFrame& a, const AVFrame& b, int p)
{
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(AVPixelFormat(a.format));
    const int depth = description->comp[0].depth;
    const bool chroma = p == 1 || p == 2;
    const int width = AV_CEIL_RSHIFT(a.width, chroma ? description->log2_chroma_w : 0);
    const int height = AV_CEIL_RSHIFT(a.height, chroma ? description->log2_chroma_h : 0);
    double sum = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto at = [&](const AVFrame& f) {
                const std::uint8_t* row = f.data[p] + std::ptrdiff_t(y) * f.linesize[p];
                return depth > 8 ? double(reinterpret_cast<const std::uint16_t*>(row)[x]) : double(row[x]);
            };
            const double d = at(a) - at(b);
            sum += d * d;
        }
    }
    const double top = double((1 << depth) - 1);
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(top * top * width * height / sum);
}

bool SameSamples(const AVFrame& a, const AVFrame& b)
{
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(AVPixelFormat(a.format));
    for (int p = 0; p < description->nb_components; ++p)
        if (Psnr(a, b, p) != 99.0) return false;
    return true;
}

class MotionInterpolatorFormats : public ::testing::TestWithParam<AVPixelFormat> {};

// The square moves 6 pixels from one picture to the next. Each plane of the picture along the
// motion, in the format's own depth and alpha, is close to the scene drawn in between, where
// the plain dissolve shows the square twice; the same pictures give the same samples, also
// made on several threads at once.
TEST_P(MotionInterpolatorFormats, MakesThePictureInBetweenAlongTheMotion)
{
    const AVPixelFormat format = GetParam();
    const FramePtr from = Picture(format, 60.0), to = Picture(format, 66.0);
    ASSERT_TRUE(from && to);
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    for (const double mix : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE("mix " + std::to_string(mix));
        const FramePtr truth = Picture(format, 60.0 + 6.0 * mix);
        const FramePtr moved = MotionInterpolator::Interpolate(*from, *to, float(mix));
        const FramePtr mixed = MotionInterpolator::Dissolve(*from, *to, float(mix));
        ASSERT_TRUE(moved && mixed);
        ASSERT_EQ(moved->format, format);
        for (int p = 0; p < description->nb_components; ++p) {
            SCOPED_TRACE("plane " + std::to_string(p));
            EXPECT_GE(Psnr(*moved, *truth, p), 34.0);
            EXPECT_LT(Psnr(*mixed, *truth, p), Psnr(*moved, *truth, p) - 6.0);
        }
    }

    const FramePtr once = MotionInterpolator::Interpolate(*from, *to, 0.4f);
    ASSERT_TRUE(once);
    std::vector<FramePtr> made(4);
    std::vector<std::thread> threads;
    for (FramePtr& picture : made)
        threads.emplace_back([&] { picture = MotionInterpolator::Interpolate(*from, *to, 0.4f); });
    for (std::thread& thread : threads) thread.join();
    for (const FramePtr& picture : made) {
        ASSERT_TRUE(picture);
        EXPECT_TRUE(SameSamples(*picture, *once));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MotionInterpolatorFormats,
                         ::testing::Values(AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                           AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUVA444P10LE,
                                           AV_PIX_FMT_YUVA420P),
                         [](const auto& info) { return std::string(av_get_pix_fmt_name(info.param)); });

// Where the motion cannot help, the picture is the plain dissolve: pictures that differ by a
// level or so (nothing a mix could show twice), pictures of two shots, and a transition's first
// frame (the outgoing picture); the 8-bit one has the bytes of DissolveTo, so nothing changes
// for such a transition.
TEST(MotionInterpolator, LeavesAlikePicturesAndShotChangesToTheDissolve)
{
    struct Case {
        const char* what;
        AVPixelFormat format;
        FramePtr from, to;
        float mix = 0.5f;
    };
    std::vector<Case> cases;
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P10LE}) {
        FramePtr brighter = Picture(format, 60.0);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < kHeight / 2; ++y) {
                std::uint8_t* row = brighter->data[p] + std::ptrdiff_t(y) * brighter->linesize[p];
                if (format == AV_PIX_FMT_YUV420P) row[y % 40] = std::uint8_t(row[y % 40] + 1);
                else reinterpret_cast<std::uint16_t*>(row)[y % 40] += 3;
            }
        cases.push_back({"alike", format, Picture(format, 60.0), std::move(brighter)});
        cases.push_back({"another shot", format, Picture(format, 60.0), Picture(format, 60.0, 3)});
        cases.push_back({"the first frame", format, Picture(format, 60.0), Picture(format, 66.0), 0.0f});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in " + av_get_pix_fmt_name(c.format));
        ASSERT_TRUE(c.from && c.to);
        EXPECT_EQ(MotionInterpolator::Interpolate(*c.from, *c.to, c.mix), nullptr);
        const media::FfmpegPicture from(std::move(c.from)), to(std::move(c.to));
        const auto shown = from.InterpolateTo(to, c.mix);
        ASSERT_NE(shown, nullptr);
        const auto* picture = dynamic_cast<const media::FfmpegPicture*>(shown.get());
        ASSERT_NE(picture, nullptr);
        const AVFrame* made = picture->FrameAs(c.format, kWidth, kHeight);
        ASSERT_NE(made, nullptr) << "the picture keeps its format";
        const FramePtr expected = MotionInterpolator::Dissolve(*from.FrameAs(c.format, kWidth, kHeight),
                                                               *to.FrameAs(c.format, kWidth, kHeight), c.mix);
        if (const auto dissolve = from.DissolveTo(to, c.mix))
            EXPECT_TRUE(SameSamples(*made, *dynamic_cast<const media::FfmpegPicture&>(*dissolve).FrameAs(
                                               c.format, kWidth, kHeight)));
        else
            EXPECT_TRUE(SameSamples(*made, *expected));
    }
}

// How far what changes moves: the square's 2 or 6 pixels, within the flow's reach at its
// reduced size; none between pictures alike; no motion between two shots or unlike pictures.
TEST(MotionInterpolator, MeasuresHowFarWhatChangesMoves)
{
    struct Case {
        const char* what;
        FramePtr from, to;
        float least, most;
    };
    const float never = std::numeric_limits<float>::infinity();
    std::vector<Case> cases;
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P10LE}) {
        cases.push_back({"six pixels", Picture(format, 60.0), Picture(format, 66.0), 4.5f, 7.5f});
        cases.push_back({"two pixels", Picture(format, 60.0), Picture(format, 62.0), 1.0f, 3.0f});
        cases.push_back({"still", Picture(format, 60.0), Picture(format, 60.0), 0.0f, 0.0f});
        cases.push_back({"another shot", Picture(format, 60.0), Picture(format, 60.0, 3), never, never});
    }
    cases.push_back({"two formats", Picture(AV_PIX_FMT_YUV420P, 60.0), Picture(AV_PIX_FMT_YUV444P, 62.0), never, never});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in " + av_get_pix_fmt_name(AVPixelFormat(c.from->format)));
        const float motion = MotionInterpolator::Motion(*c.from, *c.to);
        EXPECT_GE(motion, c.least);
        EXPECT_LE(motion, c.most);
    }
}

TEST(MotionInterpolator, HandlesPlanarYuvOfItsOwnDepthOnly)
{
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P16LE, AV_PIX_FMT_YUVA422P12LE,
                                       AV_PIX_FMT_YUVJ420P})
        EXPECT_TRUE(MotionInterpolator::Handles(format)) << av_get_pix_fmt_name(format);
    for (const AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_P010LE, AV_PIX_FMT_YUV420P10BE, AV_PIX_FMT_RGB24,
                                       AV_PIX_FMT_GBRP, AV_PIX_FMT_UYVY422, AV_PIX_FMT_PAL8, AV_PIX_FMT_GRAY8})
        EXPECT_FALSE(MotionInterpolator::Handles(format)) << av_get_pix_fmt_name(format);
}

} // namespace
