// Decoding a 1280 × 720 H.264 file through FfmpegVideoSource and packing every picture at the
// analysis size (512 × 288), against FFmpeg's own program decoding the same file to nothing
// (multithreaded decoding alone, the floor for anything that looks at every frame) and
// decoding and scaling it. Packing runs on the decoding thread, or on worker threads as the
// render threads do; on one thread, for each way of decoding (exact in colour as the export
// packs, exact without colour as the exact analysis packs, fast), and packing alone, of
// pictures decoded beforehand, to show the scaling's share.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "media/FfmpegVideoSource.h"
#include "media/MediaLog.h"

namespace {

constexpr int kPackWidth = 512;
constexpr int kPackHeight = 288;
constexpr int kPackThreads = 8;
// As many pictures as the video analyzer keeps requested.
constexpr std::size_t kOutstanding = 129;

// Twenty seconds of moving test pattern at 29.97 fps, made once and kept in the temporary folder.
const std::string& Clip()
{
    // The static is initialised once per process, and a failure is remembered too: the path stays
    // empty and is not tried again. Each benchmark therefore tests for an empty path before it
    // opens the clip.
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "kerfix-bench-720p-h264.mp4").string();
        if (!std::filesystem::exists(file)) {
            // The encoder writes to a ".part.mp4" name and the move runs only if it succeeds. An
            // interrupted run thus leaves nothing under the final name, which the existence test
            // above would accept as a finished clip in later runs.
            const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                        "testsrc2=s=1280x720:r=30000/1001:d=20 -c:v libx264 -preset veryfast "
                                        "-crf 23 -pix_fmt yuv420p " + file + ".part.mp4 && mv " + file +
                                        ".part.mp4 " + file;
            if (std::system(command.c_str()) != 0) return std::string();
        }
        return file;
    }();
    return path;
}

// Runs the ffmpeg program once per iteration, so starting the process and opening the file are
// part of the time. The filter is pasted into the command as option text; an empty one leaves
// plain decoding.
void RunFfmpeg(benchmark::State& state, const std::string& filter)
{
    if (Clip().empty()) return state.SkipWithError("cannot make the clip");
    const std::string command = "ffmpeg -nostdin -loglevel error -i " + Clip() + " -map 0:v " + filter + " -f null -";
    // The count comes from the project's own source, read once before timing, so that items per
    // second means frames per second here as in the benchmarks below.
    const std::int64_t frames = media::FfmpegVideoSource(Clip()).GetInfo().frameCount;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_FfmpegProgramDecode(benchmark::State& state) { RunFfmpeg(state, ""); }
// Real time is needed because the work happens in a child process, whose CPU time the benchmark's
// own thread does not show.
BENCHMARK(BM_FfmpegProgramDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegProgramDecodeAndScale(benchmark::State& state) { RunFfmpeg(state, "-vf scale=512:288"); }
BENCHMARK(BM_FfmpegProgramDecodeAndScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VideoSourceDecodeOnly(benchmark::State& state)
{
    if (Clip().empty()) return state.SkipWithError("cannot make the clip");
    std::int64_t frames = 0;
    for (auto _ : state) {
        // A new source for each iteration makes every pass start at the first frame; opening the
        // file is timed with it.
        media::FfmpegVideoSource source(Clip());
        const media::VideoSourceInfo& info = source.GetInfo();
        for (std::int64_t k = 0; k < info.frameCount; ++k)
            benchmark::DoNotOptimize(source.PictureAt(tessera::TickTime(k, info.frameRate)));
        frames += info.frameCount;
    }
    // The frames were already added up over the iterations, so this total is not multiplied by the
    // iteration count.
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_VideoSourceDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VideoSourceDecodeAndPackOnOneThread(benchmark::State& state, media::Decoding decoding)
{
    if (Clip().empty()) return state.SkipWithError("cannot make the clip");
    std::vector<std::uint8_t> pixels(std::size_t(kPackWidth) * kPackHeight * 4);
    std::int64_t frames = 0;
    for (auto _ : state) {
        media::FfmpegVideoSource source(Clip());
        // Set before the first picture is requested, so that the whole pass is decoded in the
        // chosen way.
        source.SetDecoding(decoding);
        const media::VideoSourceInfo& info = source.GetInfo();
        for (std::int64_t k = 0; k < info.frameCount; ++k)
            source.PictureAt(tessera::TickTime(k, info.frameRate))
                ->PackVUYA(kPackWidth, kPackHeight, pixels.data(), kPackWidth * 4);
        frames += info.frameCount;
    }
    state.SetItemsProcessed(frames);
}
// The three variants have the same names as those of BM_PackOnly, so the packing share can be read
// off for each way of decoding.
BENCHMARK_CAPTURE(BM_VideoSourceDecodeAndPackOnOneThread, exact, media::Decoding::Exact)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_VideoSourceDecodeAndPackOnOneThread, exact_luma_only, media::Decoding::ExactLumaOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_VideoSourceDecodeAndPackOnOneThread, fast, media::Decoding::Fast)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The first second's pictures, decoded once, packed again and again.
void BM_PackOnly(benchmark::State& state, media::Decoding decoding)
{
    if (Clip().empty()) return state.SkipWithError("cannot make the clip");
    media::FfmpegVideoSource source(Clip());
    source.SetDecoding(decoding);
    const media::VideoSourceInfo& info = source.GetInfo();
    std::vector<std::shared_ptr<const media::IPicture>> pictures;
    // At 29.97 fps, 30 pictures span about one second. Holding the pointers keeps them all in
    // memory, which leaves decoding outside the timed loop.
    for (std::int64_t k = 0; k < 30; ++k) pictures.push_back(source.PictureAt(tessera::TickTime(k, info.frameRate)));
    std::vector<std::uint8_t> pixels(std::size_t(kPackWidth) * kPackHeight * 4);
    for (auto _ : state)
        for (const auto& picture : pictures) picture->PackVUYA(kPackWidth, kPackHeight, pixels.data(), kPackWidth * 4);
    state.SetItemsProcessed(state.iterations() * std::int64_t(pictures.size()));
}
// The time shown is for one iteration of 30 pictures; divide by 30 for a single one, or use items
// per second.
BENCHMARK_CAPTURE(BM_PackOnly, exact, media::Decoding::Exact)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PackOnly, exact_luma_only, media::Decoding::ExactLumaOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PackOnly, fast, media::Decoding::Fast)->Unit(benchmark::kMicrosecond);

// Decoding on the benchmark's thread, packing on a pool, at most kOutstanding pictures waiting.
void BM_VideoSourceDecodeAndPackOnWorkers(benchmark::State& state)
{
    if (Clip().empty()) return state.SkipWithError("cannot make the clip");
    std::int64_t frames = 0;
    for (auto _ : state) {
        // The mutex guards both the queue and the done flag. One condition variable serves the
        // workers waiting for a picture and the decoding thread waiting for room, hence notify_all
        // throughout: notify_one could wake the wrong side.
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::shared_ptr<const media::IPicture>> queue;
        bool done = false;
        std::vector<std::thread> workers;
        for (int t = 0; t < kPackThreads; ++t) {
            workers.emplace_back([&] {
                // Each worker packs into its own buffer, so the packing itself needs no lock.
                std::vector<std::uint8_t> pixels(std::size_t(kPackWidth) * kPackHeight * 4);
                for (;;) {
                    std::shared_ptr<const media::IPicture> picture;
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        changed.wait(lock, [&] { return done || !queue.empty(); });
                        // After the wait, an empty queue means that done is set. Testing the queue
                        // and not the flag lets the workers pack what is still waiting before they
                        // leave.
                        if (queue.empty()) return;
                        picture = std::move(queue.front());
                        queue.pop_front();
                    }
                    changed.notify_all();
                    // The lock was released at the end of the block above, so the workers pack in
                    // parallel while the decoding thread goes on filling the queue.
                    picture->PackVUYA(kPackWidth, kPackHeight, pixels.data(), kPackWidth * 4);
                }
            });
        }
        media::FfmpegVideoSource source(Clip());
        const media::VideoSourceInfo& info = source.GetInfo();
        for (std::int64_t k = 0; k < info.frameCount; ++k) {
            // Decoded before the lock is taken; otherwise the workers could not fetch pictures
            // while the decoder runs.
            auto picture = source.PictureAt(tessera::TickTime(k, info.frameRate));
            std::unique_lock<std::mutex> lock(mutex);
            // The limit counts waiting pictures only. With 129 queued, eight being packed and one
            // in hand here, up to 138 can be held at once.
            changed.wait(lock, [&] { return queue.size() < kOutstanding; });
            queue.push_back(std::move(picture));
            changed.notify_all();
        }
        {
            // Setting the flag under the mutex stops a worker from testing it, missing the change
            // and then sleeping through the notification.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        // The workers use this iteration's locals by reference, so they must end before those go
        // out of scope. Joining here also puts the last pictures' packing inside the measured
        // time.
        for (std::thread& worker : workers) worker.join();
        frames += info.frameCount;
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_VideoSourceDecodeAndPackOnWorkers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // A main of its own, in place of BENCHMARK_MAIN, gives room to set the log level before any
    // benchmark opens a source.
    media::MediaLog::SetLevel(media::MediaLog::Level::Errors);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
