// How well and how fast a transition frame is made along the motion, against the plain
// dissolve, on real footage: for every pair of pictures two frames apart, the picture half way
// between them (FfmpegPicture::InterpolateTo, and DissolveTo as the yardstick) is compared with
// the true picture in between, by luma PSNR. Prints the mean PSNR of each, the share of
// in-between pictures within 3 dB of the best the pair allows (the better of its two ends
// against the truth, or the interpolation itself where that is higher), and the time of each
// and their ratio. Only the picture's own work is timed, in the processor time of its thread (a
// busy machine slows it less than the clock on the wall): decoding comes before.
//
// Usage: MotionInterpolatorBench FILE [PAIRS]   (default: every pair, at most 200)
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "media/FfmpegVideoSource.h"
#include "media/MediaLog.h"

namespace {

// Seconds of processor time this thread has had.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

std::vector<std::uint8_t> Luma(const media::IPicture& picture)
{
    const int width = picture.GetWidth(), height = picture.GetHeight();
    std::vector<std::uint8_t> packed(std::size_t(width) * height * 4);
    picture.PackVUYA(width, height, packed.data(), width * 4);
    std::vector<std::uint8_t> luma(std::size_t(width) * height);
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = packed[4 * i + 2];
    return luma;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [PAIRS]\n", argv[0]);
        return 2;
    }
    media::MediaLog::SetLevel(media::MediaLog::Level::Errors);
    media::FfmpegVideoSource source(argv[1]);
    const tessera::FrameRate rate = source.GetInfo().frameRate;
    const std::int64_t frames = source.GetInfo().frameCount;
    const std::int64_t pairs = std::min<std::int64_t>(argc > 2 ? std::stoll(argv[2]) : 200, frames - 2);
    std::vector<std::shared_ptr<const media::IPicture>> pictures;
    for (std::int64_t n = 0; n < pairs + 2; ++n) pictures.push_back(source.PictureAt(tessera::TickTime(n, rate)));

    double motionPsnr = 0.0, dissolvePsnr = 0.0;
    double motionSeconds = 0.0, dissolveSeconds = 0.0;
    std::int64_t motionClose = 0, dissolveClose = 0, counted = 0;
    for (std::int64_t n = 0; n < pairs; ++n) {
        const media::IPicture& from = *pictures[n];
        const media::IPicture& to = *pictures[n + 2];
        const double start = ThreadSeconds();
        const auto moved = from.InterpolateTo(to, 0.5f);
        const double between = ThreadSeconds();
        const auto mixed = from.DissolveTo(to, 0.5f);
        const double end = ThreadSeconds();
        if (!moved || !mixed) {
            std::fprintf(stderr, "%s: pictures that do not mix in their own form\n", argv[1]);
            return 1;
        }
        motionSeconds += between - start;
        dissolveSeconds += end - between;
        const std::vector<std::uint8_t> truth = Luma(*pictures[n + 1]);
        const double motion = Psnr(Luma(*moved), truth), dissolve = Psnr(Luma(*mixed), truth);
        const double best = std::max({Psnr(Luma(from), truth), Psnr(Luma(to), truth), motion, dissolve});
        motionPsnr += motion;
        dissolvePsnr += dissolve;
        motionClose += motion >= best - 3.0;
        dissolveClose += dissolve >= best - 3.0;
        ++counted;
    }
    std::printf("%s: %lld in-between pictures of %dx%d\n", argv[1], static_cast<long long>(counted),
                pictures[0]->GetWidth(), pictures[0]->GetHeight());
    std::printf("  luma PSNR against the true picture: motion %.2f dB, dissolve %.2f dB\n",
                motionPsnr / double(counted), dissolvePsnr / double(counted));
    std::printf("  within 3 dB of the best: motion %.1f %%, dissolve %.1f %%\n", 100.0 * motionClose / double(counted),
                100.0 * dissolveClose / double(counted));
    std::printf("  time a picture: motion %.2f ms, dissolve %.2f ms, ratio %.1fx\n",
                1000.0 * motionSeconds / double(counted), 1000.0 * dissolveSeconds / double(counted),
                motionSeconds / dissolveSeconds);
    return 0;
}
