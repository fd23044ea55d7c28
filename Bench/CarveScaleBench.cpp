// A carve by 10 % of synthetic programmes of 1, 10 and 120 minutes: 25 frames per second at
// 192 × 108, one linked pair of one-minute clips (moving and still stretches, speech-like
// stereo audio at 48 kHz) per minute. Each stage is run on its own, as the processor runs it,
// and timed per frame of the programme:
//   video      the video analyzer over the host's render frame (render threads, reorder, measure)
//   cuts       the greedy cut optimizer on the action curve
//   audio      the audio stage: the host's audio generator and the cut aligner
//   edits      every track edited at its cuts (split, trim, ripple move, transition)
//   transform  the range list, the time transform, and every old frame mapped through it once
// A stage whose cost per frame at 120 minutes is more than 1.3 times its cost at 1 minute
// grows faster than the programme. After the timings the program runs a whole carve through
// IKerfix's processor in a fresh process per length and prints its peak resident memory (VmHWM) before
// and after the carve.
#include <benchmark/benchmark.h>

#include <spawn.h>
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

constexpr std::array<const char*, 5> kStages{"video", "cuts", "audio", "edits", "transform"};
using StageCosts = std::array<double, kStages.size()>; // ns per programme frame

// Mean cost per frame of each stage, by programme length in minutes.
std::map<std::int64_t, StageCosts>& Results()
{
    static std::map<std::int64_t, StageCosts> results;
    return results;
}

struct Programme {
    InterfaceRef<spindle::Sequence> sequence;
    std::int64_t frames = 0;
};

// One minute of pictures: a block that moves for 4 s and holds still for 2 s, over and over,
// each moving stretch at another speed.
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
    for (std::int64_t m = 0; m < minutes; ++m) {
        const TickTime start = TickTime(m * kMinuteFrames, kRate);
        const auto video = programme.sequence->AddVideoClip(0, start, minute, TickTime(), pictures);
        const auto audio = programme.sequence->AddAudioClip(0, start, minute, TickTime(), speech);
        programme.sequence->Link(video, audio);
    }
    return programme;
}

// The stages of one carve, each timed; the programme is edited.
StageCosts CarveByStages(const Programme& programme)
{
    const InterfaceRef<spindle::ISequence> sequence = programme.sequence;
    const std::atomic<bool> cancelled{false};
    StageCosts seconds{};
    auto timed = [&seconds](std::size_t stage, auto&& work) {
        const auto started = Clock::now();
        work();
        seconds[stage] = std::chrono::duration<double>(Clock::now() - started).count();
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
        Kerfix::TrackEditor editor(sequence, cancelled);
        editor.EditTrack(*cuts, sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrack(0), 0, kRate,
                         spindle::kMediaType_Video);
        editor.EditTrack(*aligned, sequence->GetTrackGroup(spindle::kMediaType_Audio)->GetTrack(0), 0,
                         sequence->GetAudioFrameRate(), spindle::kMediaType_Audio);
    });

    timed(4, [&] {
        spindle::TimeRangeList ranges;
        ranges.reserve(cuts->size());
        for (const Kerfix::CutPoint& cut : *cuts)
            ranges.emplace_back(Kerfix::IsInsertion(cut.kind) ? spindle::TimeRangeType::Inserted
                                                              : spindle::TimeRangeType::Removed,
                                tessera::TimeRange::CreateUsingDuration(cut.time, cut.duration));
        const InterfaceRef<plinth::ITimeTransform> transform = spindle::GapInsertionTimeTransform::Create(ranges);
        for (std::int64_t f = 0; f < programme.frames; ++f)
            benchmark::DoNotOptimize(transform->TransformTime(TickTime(f, kRate)));
    });

    const auto track = sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrack(0);
    if (QueryInterfaceRef<spindle::ITrack>(track)->GetEndTime() != TickTime(programme.frames - cuts->size(), kRate))
        throw std::runtime_error("the video track missed its target");
    return seconds;
}

void BM_CarveStages(benchmark::State& state)
{
    luxel::RegisterClasses();
    const std::int64_t minutes = state.range(0);
    StageCosts total{};
    std::int64_t frames = 0;
    for (auto _ : state) {
        const Programme programme = MakeProgramme(minutes);
        StageCosts seconds;
        try {
            seconds = CarveByStages(programme);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        double sum = 0;
        for (std::size_t s = 0; s < kStages.size(); ++s) {
            total[s] += seconds[s];
            sum += seconds[s];
        }
        state.SetIterationTime(sum);
        frames = programme.frames;
    }
    StageCosts& perFrame = Results()[minutes];
    for (std::size_t s = 0; s < kStages.size(); ++s) {
        perFrame[s] = total[s] * 1e9 / double(state.iterations()) / double(frames);
        state.counters[std::string(kStages[s]) + "_ns_per_frame"] = perFrame[s];
    }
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

// In a fresh process: a whole carve of `minutes` by the processor behind IKerfix (made here
// as the module's factory makes it); prints the peak before and after it.
int MeasurePeakMemory(std::int64_t minutes)
{
    luxel::RegisterClasses();
    const Programme programme = MakeProgramme(minutes);
    const long before = PeakResidentKilobytes();
    const auto processor = hubkit::classref::CreateObjectRef<Kerfix::IKerfix, Kerfix::KerfixProcessor>();
    InterfaceRef<plinth::ITimeTransform> transform;
    Kerfix::CarveRequest request;
    request.targetDuration = TickTime(programme.frames - programme.frames / 10, kRate);
    const std::uint32_t result = processor->Carve(request, programme.sequence, transform);
    std::printf("%ld %ld %u\n", before, PeakResidentKilobytes(), result);
    return result == Kerfix::kResultSuccess ? 0 : 1;
}

struct PeakMemory {
    long before = -1;
    long after = -1;
};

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
        if (std::sscanf(text, "%ld %ld %u", &peak.before, &peak.after, &result) != 3 || result != 0) peak = {};
    }
    close(pipeFds[0]);
    return peak;
}

void PrintReport()
{
    const auto& results = Results();
    if (results.count(1) && results.count(120)) {
        std::printf("\nCost per frame of each stage, 120 minutes against 1 minute (target at most 1.3x):\n");
        std::printf("%-10s %14s %14s %14s %10s\n", "stage", "1 min ns/f", "10 min ns/f", "120 min ns/f", "120/1");
        for (std::size_t s = 0; s < kStages.size(); ++s) {
            const double ten = results.count(10) ? results.at(10)[s] : 0.0;
            std::printf("%-10s %14.1f %14.1f %14.1f %9.2fx\n", kStages[s], results.at(1)[s], ten, results.at(120)[s],
                        results.at(120)[s] / results.at(1)[s]);
        }
    }
    std::printf("\nPeak resident memory of a whole carve, each in a fresh process (VmHWM, MB):\n");
    std::printf("%-8s %16s %16s %16s\n", "minutes", "programme built", "after carve", "carve's share");
    for (std::int64_t minutes : {1, 10, 120}) {
        const PeakMemory peak = PeakMemoryInFreshProcess(minutes);
        if (peak.after < 0) {
            std::printf("%-8lld the carve failed\n", static_cast<long long>(minutes));
            continue;
        }
        std::printf("%-8lld %16.1f %16.1f %16.1f\n", static_cast<long long>(minutes), peak.before / 1024.0,
                    peak.after / 1024.0, (peak.after - peak.before) / 1024.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--peak-memory=", 14) == 0) return MeasurePeakMemory(std::atoll(argv[i] + 14));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintReport();
    return 0;
}
