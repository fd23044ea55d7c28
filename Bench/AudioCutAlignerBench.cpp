// AlignCuts on 1, 10 and 60 minutes of 48 kHz stereo speech-like audio with the cut points of a
// 10 % shortening (one-frame cuts at 25 frames per second, one every ten frames).
//   realtime_x     seconds of audio aligned per second of work (aim: at least 500)
//   time_per_cut   must stay flat from 1 to 60 minutes: the work grows linearly
// Creating the audio and the cut list is outside the timing. The audio comes straight from an
// in-memory source; BM_ReadAudio measures reading the same audio in the window's render
// pattern, the share of the work that is not alignment. BM_AlignCutsThroughHostRenderer
// renders through a sequence and the host's audio generator instead, as a carve does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "Audio/AudioRendering.h"
#include "Support/SourceRenderFunction.h"
#include "Support/SyntheticAudioSource.h"
#include "spindle/Sequence.h"

namespace {

using hubkit::classref::InterfaceRef;
using tessera::FrameRate;
using tessera::TickTime;

const FrameRate k48k = FrameRate::FromFramesPerSecond(48000);
const FrameRate k25fps = FrameRate::FromFramesPerSecond(25);

std::shared_ptr<KerfixTest::SyntheticAudioSource> Speech(std::int64_t minutes)
{
    // A 37-second pattern repeated: the aligner sees ever-changing bursts, the memory stays small.
    return KerfixTest::MakeSpeechLike(k48k, 2, minutes * 60 * 48000, 2024, 37 * 48000);
}

Kerfix::SharedCutList TenPercentCuts(const TickTime& end)
{
    Kerfix::SharedCutList cuts = Kerfix::MakeCutList();
    for (std::int64_t f = 5; TickTime(f + 1, k25fps) < end; f += 10) {
        Kerfix::CutPoint cut;
        cut.kind = Kerfix::Remove;
        cut.index = f;
        cut.time = TickTime(f, k25fps);
        cut.duration = TickTime(1, k25fps);
        cuts->push_back(cut);
    }
    return cuts;
}

void SetCounters(benchmark::State& state, double seconds, std::size_t cuts)
{
    state.counters["realtime_x"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["time_per_cut"] = benchmark::Counter(
        static_cast<double>(cuts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AlignCuts(benchmark::State& state)
{
    const std::int64_t minutes = state.range(0);
    const TickTime end = TickTime::FromSeconds(60.0 * minutes);
    const Kerfix::SharedCutList cuts = TenPercentCuts(end);
    const Kerfix::AudioRenderFunction render = KerfixTest::RenderFromSource(Speech(minutes), k48k);
    std::size_t chunks = 0;
    for (auto _ : state) {
        const Kerfix::SharedCutList aligned = Kerfix::MakeCutList();
        Kerfix::CreateAudioCutAligner(k48k, 2)->AlignCuts(cuts, render, TickTime(), end, aligned);
        chunks = aligned->size();
    }
    SetCounters(state, 60.0 * minutes, cuts->size());
    state.counters["chunks"] = static_cast<double>(chunks);
}

void BM_ReadAudio(benchmark::State& state)
{
    // What the window asks of the render function for these cut points: from 0.5 s after the
    // start to 0.5 s past the end, a cut point's worth (0.4 s) at a time.
    const std::int64_t minutes = state.range(0);
    const Kerfix::AudioRenderFunction render = KerfixTest::RenderFromSource(Speech(minutes), k48k);
    sonika::AudioBuffer buffer;
    buffer.Init(2, 48000);
    const TickTime step = TickTime::FromSeconds(0.4);
    const TickTime end = TickTime::FromSeconds(60.0 * minutes);
    for (auto _ : state)
        for (TickTime t; t < end; t += step) {
            render(t, step, buffer);
            benchmark::DoNotOptimize(buffer.GetChannelData(0)[0]);
        }
    SetCounters(state, 60.0 * minutes, TenPercentCuts(end)->size());
}

void BM_AlignCutsThroughHostRenderer(benchmark::State& state)
{
    const std::int64_t minutes = state.range(0);
    const TickTime end = TickTime::FromSeconds(60.0 * minutes);
    const InterfaceRef<spindle::Sequence> sequence = spindle::Sequence::Create(spindle::SequenceSettings{});
    sequence->AddTrack(spindle::kMediaType_Audio);
    sequence->AddAudioClip(0, TickTime(), end, TickTime(), Speech(minutes));
    const InterfaceRef<spindle::IAudioRenderable> renderable =
        hubkit::classref::QueryInterfaceRef<spindle::IAudioRenderable>(sequence->GetTrackGroup(spindle::kMediaType_Audio));
    const Kerfix::SharedCutList cuts = TenPercentCuts(end);
    const std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        Kerfix::SharedCutList aligned;
        Kerfix::RunAudioAlignment(renderable, Kerfix::CreateAudioCutAligner(k48k, 2), cuts, TickTime(), end, aligned,
                                  cancelled);
        benchmark::DoNotOptimize(aligned->size());
    }
    SetCounters(state, 60.0 * minutes, cuts->size());
}

BENCHMARK(BM_AlignCuts)->ArgName("minutes")->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAudio)->ArgName("minutes")->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignCutsThroughHostRenderer)->ArgName("minutes")->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
