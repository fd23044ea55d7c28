// A carve by 10 % of synthetic programmes of 1, 10 and 120 minutes: 25 frames per second at
// 192 × 108, edited into shots of 10 s, each a linked pair of a video clip (moving and still
// stretches) and a clip of speech-like stereo audio at 48 kHz. Each stage is run on its own,
// as the processor runs it, and its wall-clock time and the process's CPU time (every
// thread's) are taken per frame of the programme:
//   video      the video analyzer over the host's render frame (render threads, reorder, measure)
//   cuts       the greedy cut optimizer on the action curve
//   audio      the audio stage: the host's audio generator and the cut aligner
//   edits      every track edited at its cuts (split, trim, ripple move, transition)
//   transform  the range list, the time transform, and every old frame mapped through it once
// A stage whose cost per frame at 120 minutes is more than 1.3 times its cost at 1 minute
// grows faster than the programme. The video stage's wall-clock time is paced by the
// analyzer's polling (at most 129 requests unanswered, rechecked every 100 ms), so its CPU
// time tells more about the work. missed_frames counts the frames by which the video track
// ends late: a cut it could not take (none is expected). After the timings the program runs a whole carve
// through IKerfix's processor in a fresh process per length and prints its peak resident
// memory (VmHWM) before and after the carve.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "Audio/AudioRendering.h"
#include "CutOptimisation/ICutOptimizer.h"
#include "Pipeline/KerfixProcessor.h"
#include "Pipeline/TrackEditor.h"
#include "Support/SyntheticAudioSource.h"
#include "Support/SyntheticVideoSource.h"
#include "VideoAnalysis/IVideoAnalyzer.h"
#include "luxel/Luxel.h"
#include "spindle/Sequence.h"

extern char** environ;

namespace {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using tessera::FrameRate;
using tessera::TickTime;
using Clock = std::chrono::steady_clock;

constexpr FrameRate kRate = FrameRate::FromFramesPerSecond(25);
constexpr std::int32_t kWidth = 192;
constexpr std::int32_t kHeight = 108;
constexpr std::int64_t kMinuteFrames = 25 * 60;
constexpr std::int64_t kShotFrames = 25 * 10;

constexpr std::array<const char*, 5> kStages{"video", "cuts", "audio", "edits", "transform"};
struct Cost {
    double wall = 0;
    double cpu = 0;
};
using StageCosts = std::array<Cost, kStages.size()>; // seconds, or ns per programme frame

// Mean cost per frame of each stage, by programme length in minutes.
std::map<std::int64_t, StageCosts>& Results()
{
    static std::map<std::int64_t, StageCosts> results;
    return results;
}

// User and system time of every thread of the process so far.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct Programme {
    InterfaceRef<spindle::Sequence> sequence;
    std::int64_t frames = 0;
};

// One minute of pictures, six shots' worth: a block that moves for 4 s and holds still for
// 2 s, over and over, each moving stretch at another speed.
std::shared_ptr<KerfixTest::SyntheticVideoSource> MinuteOfPictures()
{
    std::vector<KerfixTest::SyntheticSegment> segments;
    for (std::int32_t i = 0; i < 10; ++i) {
        const KerfixTest::PictureBlock block{8 + 4 * i, 20 + 6 * i, 16, 200};
        const std::int32_t step = 1 + i % 3;
        segments.push_back(KerfixTest::SyntheticSegment::MovingBlock(100, 40, block, step, 0));
        KerfixTest::PictureBlock held = block;
        held.x += 100 * step;
        held.x %= kWidth - 16;
        segments.push_back(KerfixTest::SyntheticSegment::MovingBlock(50, 40, held, 0, 0));
    }
    return std::make_shared<KerfixTest::SyntheticVideoSource>(kWidth, kHeight, kRate, std::move(segments));
}

Programme MakeProgramme(std::int64_t minutes)
{
    spindle::SequenceSettings settings;
    settings.videoFrameRate = kRate;
    settings.videoFrameRect = {0, 0, kWidth, kHeight};
    Programme programme{spindle::Sequence::Create(settings), minutes * kMinuteFrames};
    const auto pictures = MinuteOfPictures();
    const TickTime minute(kMinuteFrames, kRate);
    const std::int64_t minuteSamples = minute.ToFrame64(settings.audioFrameRate);
    const auto speech = KerfixTest::MakeSpeechLike(settings.audioFrameRate, 2, minuteSamples, 2024, 37 * 48000);
    programme.sequence->AddTrack(spindle::kMediaType_Video);
    programme.sequence->AddTrack(spindle::kMediaType_Audio);
    const TickTime shot(kShotFrames, kRate);
    for (std::int64_t s = 0; s < programme.frames / kShotFrames; ++s) {
        const TickTime start(s * kShotFrames, kRate);
        const TickTime sourceIn((s % (kMinuteFrames / kShotFrames)) * kShotFrames, kRate);
        const auto video = programme.sequence->AddVideoClip(0, start, shot, sourceIn, pictures);
        const auto audio = programme.sequence->AddAudioClip(0, start, shot, sourceIn, speech);
        programme.sequence->Link(video, audio);
    }
    return programme;
}

struct CarveTimes {
    StageCosts seconds{};
    // Frames by which the video track ends after its target.
    std::int64_t missedFrames = 0;
};

// The stages of one carve, each timed; the programme is edited.
CarveTimes CarveByStages(const Programme& programme)
{
    const InterfaceRef<spindle::ISequence> sequence = programme.sequence;
    const std::atomic<bool> cancelled{false};
    StageCosts seconds{};
    auto timed = [&seconds](std::size_t stage, auto&& work) {
        const auto started = Clock::now();
        const double cpuStarted = CpuSeconds();
        work();
        seconds[stage] = {std::chrono::duration<double>(Clock::now() - started).count(), CpuSeconds() - cpuStarted};
    };

    InterfaceRef<Kerfix::IActionData> curve;
    timed(0, [&] {
        if (Kerfix::CreateVideoAnalyzer()->Analyze(sequence, 512, curve) != Kerfix::kResultSuccess)
            throw std::runtime_error("the analysis failed");
    });

    const Kerfix::SharedCutList cuts = Kerfix::MakeCutList();
    timed(1, [&] {
        if (Kerfix::CreateCutOptimizerGreedy()->Optimize(curve, {}, kRate, -programme.frames / 10, *cuts) !=
            Kerfix::kResultSuccess)
            throw std::runtime_error("the optimizer failed");
    });

    Kerfix::SharedCutList aligned;
    timed(2, [&] {
        const auto renderable =
            QueryInterfaceRef<spindle::IAudioRenderable>(sequence->GetTrackGroup(spindle::kMediaType_Audio));
        const auto aligner =
            Kerfix::CreateAudioCutAligner(renderable->GetSampleRate(), renderable->GetChannelCount());
        if (Kerfix::RunAudioAlignment(renderable, aligner, cuts, sequence->GetStartTime(), sequence->GetEndTime(),
                                      aligned, cancelled) < 0)
            throw std::runtime_error("the alignment failed");
    });

    timed(3, [&] {
        Kerfix::TrackEditor editor(sequence);
        editor.EditTrack(*cuts, sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrack(0), 0, kRate,
                         spindle::kMediaType_Video);
        editor.EditTrack(*aligned, sequence->GetTrackGroup(spindle::kMediaType_Audio)->GetTrack(0), 0,
                         sequence->GetAudioFrameRate(), spindle::kMediaType_Audio);
    });

    timed(4, [&] {
        const InterfaceRef<plinth::ITimeTransform> transform =
            spindle::GapInsertionTimeTransform::Create(Kerfix::TrackEditor::EditedRanges(*cuts, kRate));
        for (std::int64_t f = 0; f < programme.frames; ++f)
            benchmark::DoNotOptimize(transform->TransformTime(TickTime(f, kRate)));
    });

    const auto track = sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrack(0);
    const TickTime end = QueryInterfaceRef<spindle::ITrack>(track)->GetEndTime();
    return {seconds, (end - TickTime(programme.frames - std::int64_t(cuts->size()), kRate)).ToFrame64(kRate)};
}

void BM_CarveStages(benchmark::State& state)
{
    luxel::RegisterClasses();
    const std::int64_t minutes = state.range(0);
    StageCosts total{};
    std::int64_t frames = 0;
    std::int64_t missedFrames = 0;
    for (auto _ : state) {
        const Programme programme = MakeProgramme(minutes);
        CarveTimes times;
        try {
            times = CarveByStages(programme);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        const StageCosts& seconds = times.seconds;
        missedFrames = times.missedFrames;
        double sum = 0;
        for (std::size_t s = 0; s < kStages.size(); ++s) {
            total[s].wall += seconds[s].wall;
            total[s].cpu += seconds[s].cpu;
            sum += seconds[s].wall;
        }
        state.SetIterationTime(sum);
        frames = programme.frames;
    }
    StageCosts& perFrame = Results()[minutes];
    const double toNanosecondsPerFrame = 1e9 / double(state.iterations()) / double(frames);
    for (std::size_t s = 0; s < kStages.size(); ++s) {
        perFrame[s] = {total[s].wall * toNanosecondsPerFrame, total[s].cpu * toNanosecondsPerFrame};
        state.counters[std::string(kStages[s]) + "_ns_per_frame"] = perFrame[s].wall;
        state.counters[std::string(kStages[s]) + "_cpu_ns_per_frame"] = perFrame[s].cpu;
    }
    state.counters["missed_frames"] = double(missedFrames);
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_CarveStages)->ArgName("minutes")->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarveStages)->ArgName("minutes")->Arg(10)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarveStages)->ArgName("minutes")->Arg(120)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// VmHWM of this process in kB.
long PeakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The peak when the programme is built, when the audio stage starts (progress 0.6), when the
// edits start (0.9) and after the carve, in kB.
struct PeakMemory {
    long built = -1;
    long analysed = -1;
    long aligned = -1;
    long carved = -1;
};

// In a fresh process: a whole carve of `minutes` by the processor behind IKerfix (made here
// as the module's factory makes it); prints its PeakMemory.
int MeasurePeakMemory(std::int64_t minutes)
{
    luxel::RegisterClasses();
    const Programme programme = MakeProgramme(minutes);
    PeakMemory peak;
    peak.built = PeakResidentKilobytes();
    const auto processor = hubkit::classref::CreateObjectRef<Kerfix::IKerfix, Kerfix::KerfixProcessor>();
    processor->SetProgressCallback([&peak](float progress) {
        if (progress >= 0.6f && peak.analysed < 0) peak.analysed = PeakResidentKilobytes();
        if (progress >= 0.9f && peak.aligned < 0) peak.aligned = PeakResidentKilobytes();
    });
    InterfaceRef<plinth::ITimeTransform> transform;
    Kerfix::CarveRequest request;
    request.targetDuration = TickTime(programme.frames - programme.frames / 10, kRate);
    const std::uint32_t result = processor->Carve(request, programme.sequence, transform);
    peak.carved = PeakResidentKilobytes();
    std::printf("%ld %ld %ld %ld %u\n", peak.built, peak.analysed, peak.aligned, peak.carved, result);
    return result == Kerfix::kResultSuccess ? 0 : 1;
}

PeakMemory PeakMemoryInFreshProcess(std::int64_t minutes)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string self = "/proc/self/exe", flag = "--peak-memory=" + std::to_string(minutes);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    PeakMemory peak;
    if (spawned == 0) {
        char text[128] = {};
        std::size_t got = 0;
        for (ssize_t n; got + 1 < sizeof text && (n = read(pipeFds[0], text + got, sizeof text - 1 - got)) > 0;)
            got += std::size_t(n);
        unsigned result = 1;
        int status = 0;
        waitpid(pid, &status, 0);
        if (std::sscanf(text, "%ld %ld %ld %ld %u", &peak.built, &peak.analysed, &peak.aligned, &peak.carved, &result) !=
                5 ||
            result != 0)
            peak = {};
    }
    close(pipeFds[0]);
    return peak;
}

void PrintReport()
{
    const auto& results = Results();
    if (results.count(1) && results.count(10) && results.count(120)) {
        std::printf("\nCost per frame of each stage, 120 minutes against 1 minute (target at most 1.3x),\n"
                    "wall-clock and CPU time of all threads, ns per frame:\n");
        std::printf("%-10s %12s %12s %12s %7s   %12s %12s %12s %7s\n", "stage", "wall 1 min", "10 min", "120 min",
                    "120/1", "cpu 1 min", "10 min", "120 min", "120/1");
        for (std::size_t s = 0; s < kStages.size(); ++s) {
            const Cost& one = results.at(1)[s];
            const Cost& ten = results.at(10)[s];
            const Cost& twoHours = results.at(120)[s];
            std::printf("%-10s %12.1f %12.1f %12.1f %6.2fx   %12.1f %12.1f %12.1f %6.2fx\n", kStages[s], one.wall,
                        ten.wall, twoHours.wall, twoHours.wall / one.wall, one.cpu, ten.cpu, twoHours.cpu, twoHours.cpu / one.cpu);
        }
    }
    std::printf("\nPeak resident memory of a whole carve, each in a fresh process (VmHWM, MB), when the\n"
                "programme is built, after the analysis and cut stages, after the audio stage, after the edits:\n");
    std::printf("%-8s %10s %10s %10s %10s %14s\n", "minutes", "built", "analysed", "aligned", "carved",
                "carved - built");
    for (std::int64_t minutes : {1, 10, 120}) {
        const PeakMemory peak = PeakMemoryInFreshProcess(minutes);
        if (peak.carved < 0) {
            std::printf("%-8lld the carve failed\n", static_cast<long long>(minutes));
            continue;
        }
        std::printf("%-8lld %10.1f %10.1f %10.1f %10.1f %14.1f\n", static_cast<long long>(minutes), peak.built / 1024.0,
                    peak.analysed / 1024.0, peak.aligned / 1024.0, peak.carved / 1024.0,
                    (peak.carved - peak.built) / 1024.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--peak-memory=", 14) == 0) return MeasurePeakMemory(std::atoll(argv[i] + 14));
        listing = listing || std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (benchmark::RunSpecifiedBenchmarks() > 0 && !listing) PrintReport();
    benchmark::Shutdown();
    return 0;
}
