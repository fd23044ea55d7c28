// Compares every picture of a rendered video with the source pictures it came from, for the
// viewer-and-listener bench (viewer-listener-benchmark.sh).
//
//   FrameMatch SOURCE OUTPUT FRAMES WINDOW
//     FRAMES holds, one a line, the source picture (from 0) each output picture was taken from.
//     For every output picture prints: its index, that source picture, the source picture within
//     WINDOW of it that matches best, the best luma PSNR in dB (99 for identical pictures), and
//     the mean absolute luma difference from the output picture before it (-1 for the first),
//     and whether it is a ghost (1) or not (0): a blend of two neighbouring source pictures
//     within WINDOW explains it better by more than kGhostMarginDb than the best source picture
//     alone and than the picture along the motion between those two at the blend's weight
//     (MotionInterpolator's, which is no double image), so that what shows is both at once.
//   FrameMatch --motion SOURCE
//     For every picture after the first: the mean absolute luma difference from the one before.
//
// Luma is compared as coded, 8 bits, at the full picture size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "LumaDecoder.h"
#include "media/MotionInterpolator.h"

namespace {

using Luma = std::vector<std::uint8_t>;

constexpr double kGhostMarginDb = 1.0;

double MeanSquaredError(const Luma& a, const Luma& b)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += std::uint64_t(d * d);
    }
    return double(sum) / double(a.size());
}

double MeanAbsoluteDifference(const Luma& a, const Luma& b)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::uint64_t(std::abs(int(a[i]) - int(b[i])));
    return double(sum) / double(a.size());
}

double Psnr(double meanSquaredError)
{
    return meanSquaredError == 0.0 ? 99.0 : std::min(99.0, 10.0 * std::log10(255.0 * 255.0 / meanSquaredError));
}

// The least-squares weight w in [0, 1] of (1 - w) a + w b against `picture`, and its error.
double BlendError(const Luma& picture, const Luma& a, const Luma& b, double& weight)
{
    double along = 0.0, apart = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(b[i]) - double(a[i]);
        along += (double(picture[i]) - double(a[i])) * d;
        apart += d * d;
    }
    weight = apart == 0.0 ? 0.0 : std::clamp(along / apart, 0.0, 1.0);
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double blended = double(a[i]) + weight * (double(b[i]) - double(a[i]));
        const double d = double(picture[i]) - blended;
        sum += d * d;
    }
    return sum / double(a.size());
}

// A 4:2:0 picture of `luma` with neutral chroma, for the interpolator.
media::FramePtr PictureOf(const Luma& luma, int width, int height)
{
    media::FramePtr frame = media::AllocateFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) std::abort();
    for (int y = 0; y < height; ++y) std::copy_n(&luma[std::size_t(y) * width], width, frame->data[0] + y * frame->linesize[0]);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (height + 1) / 2; ++y) std::fill_n(frame->data[p] + y * frame->linesize[p], (width + 1) / 2, 128);
    return frame;
}

// The error of the picture along the motion from `a` to `b` at `weight` against `picture`;
// where the interpolator leaves the pair to a plain mix, the plain mix's.
double MotionError(const Luma& picture, const Luma& a, const Luma& b, double weight, int width, int height)
{
    const media::FramePtr from = PictureOf(a, width, height), to = PictureOf(b, width, height);
    const media::FramePtr moved = media::MotionInterpolator::Interpolate(*from, *to, float(weight));
    if (!moved) {
        double unused = 0.0;
        return BlendError(picture, a, b, unused);
    }
    Luma made(picture.size());
    for (int y = 0; y < height; ++y) std::copy_n(moved->data[0] + y * moved->linesize[0], width, &made[std::size_t(y) * width]);
    return MeanSquaredError(picture, made);
}

// Whether `picture`, whose best single source picture has error `singleError`, is a ghost of
// two neighbouring source pictures among [first, last].
bool IsGhost(const Luma& picture, const std::vector<Luma>& sources, int first, int last, double singleError, int width,
             int height)
{
    double bestError = singleError, bestWeight = 0.0;
    int bestPair = -1;
    for (int a = first; a < last; ++a) {
        double weight = 0.0;
        const double error = BlendError(picture, sources[std::size_t(a)], sources[std::size_t(a) + 1], weight);
        if (error < bestError) {
            bestError = error;
            bestWeight = weight;
            bestPair = a;
        }
    }
    if (bestPair < 0 || Psnr(bestError) <= Psnr(singleError) + kGhostMarginDb) return false;
    const double motionError = MotionError(picture, sources[std::size_t(bestPair)], sources[std::size_t(bestPair) + 1],
                                           bestWeight, width, height);
    return Psnr(bestError) > Psnr(motionError) + kGhostMarginDb;
}

int PrintMotion(const std::string& sourcePath)
{
    LumaDecoder source(sourcePath);
    Luma previous, current;
    if (!source.Next(previous)) return 0;
    for (int index = 1; source.Next(current); ++index) {
        std::printf("%d\t%.4f\n", index, MeanAbsoluteDifference(previous, current));
        std::swap(previous, current);
    }
    return 0;
}

int PrintMatches(const std::string& sourcePath, const std::string& outputPath, const std::string& framesPath, int window)
{
    std::vector<int> taken;
    std::ifstream framesFile(framesPath);
    for (int frame; framesFile >> frame;) taken.push_back(frame);
    if (taken.empty()) {
        std::fprintf(stderr, "%s: no source pictures listed\n", framesPath.c_str());
        return 2;
    }
    std::vector<Luma> sources;
    LumaDecoder sourceDecoder(sourcePath);
    for (Luma picture; sourceDecoder.Next(picture);) sources.push_back(picture);
    LumaDecoder output(outputPath);
    if (output.Width() != sourceDecoder.Width() || output.Height() != sourceDecoder.Height()) {
        std::fprintf(stderr, "%s: picture size differs from %s\n", outputPath.c_str(), sourcePath.c_str());
        return 2;
    }
    const int last = int(sources.size()) - 1;
    Luma previous, current;
    for (int index = 0; output.Next(current); ++index) {
        // Past the list (an output longer than its map), the last listed picture stays the guess.
        const int nominal = std::clamp(taken[std::min<std::size_t>(std::size_t(index), taken.size() - 1)], 0, last);
        int best = nominal;
        double bestError = MeanSquaredError(current, sources[std::size_t(nominal)]);
        for (int candidate = std::max(0, nominal - window); candidate <= std::min(last, nominal + window); ++candidate) {
            const double error = MeanSquaredError(current, sources[std::size_t(candidate)]);
            if (error < bestError) {
                bestError = error;
                best = candidate;
            }
        }
        const double change = previous.empty() ? -1.0 : MeanAbsoluteDifference(previous, current);
        const bool ghost = IsGhost(current, sources, std::max(0, nominal - window), std::min(last, nominal + window),
                                   bestError, output.Width(), output.Height());
        std::printf("%d\t%d\t%d\t%.3f\t%.4f\t%d\n", index, nominal, best, Psnr(bestError), change, int(ghost));
        std::swap(previous, current);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--motion") return PrintMotion(argv[2]);
    if (argc == 5) return PrintMatches(argv[1], argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT FRAMES WINDOW\n       %s --motion SOURCE\n", argv[0], argv[0]);
    return 2;
}
