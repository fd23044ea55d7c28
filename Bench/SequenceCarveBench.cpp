// Editing a long track the way a carve does: one one-frame removal inside every clip of a
// track of N clips, each made of a razor, two lookups, a trim, a ripple move of the rest of
// the track and a transition on the new cut. The ripple move touches every clip and
// transition after the cut, so a carve grows with N squared; BM_BuildTrack (placing the same
// N clips) is the yardstick, and the carve-to-build ratio at N = 1000 and N = 10000 shows how
// fast that term grows.
#include <benchmark/benchmark.h>

#include <memory>

#include "Support/StubTransition.h"
#include "Support/SyntheticVideoSource.h"
#include "spindle/Sequence.h"

namespace {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using namespace spindle;

constexpr FrameRate kRate = FrameRate::FromFramesPerSecond(25);
constexpr std::int64_t kClipFrames = 10;

InterfaceRef<Sequence> BuildTrack(std::int64_t clips, const std::shared_ptr<media::IVideoSource>& source)
{
    const InterfaceRef<Sequence> sequence = Sequence::Create(SequenceSettings{});
    sequence->AddTrack(kMediaType_Video);
    for (std::int64_t i = 0; i < clips; ++i)
        sequence->AddVideoClip(0, TickTime(i * kClipFrames, kRate), TickTime(kClipFrames, kRate),
                               TickTime(i * kClipFrames, kRate), source);
    return sequence;
}

void Carve(const InterfaceRef<Sequence>& sequence, std::int64_t clips, const InterfaceRef<ITransition>& transition)
{
    const InterfaceRef<IExecutor> executor = QueryInterfaceRef<IExecutor>(sequence);
    const InterfaceRef<IClipTrack> track = sequence->GetTrackGroup(kMediaType_Video)->GetTrack(0);
    const TrackId trackId = QueryInterfaceRef<ITrack>(track)->GetTrackId();
    const TickTime frame(1, kRate);
    TickTime offset;
    InterfaceRef<IAction> action;
    for (std::int64_t i = 0; i < clips; ++i) {
        const TickTime cut = TickTime(i * kClipFrames + kClipFrames / 2, kRate) + offset;
        sequence->CreateRazorAction(action, kMediaType_Video, 0, cut, false, kMediaType_Video);
        executor->Execute(action, 0, nullptr, false);
        InterfaceRef<ITrackItem> left;
        InterfaceRef<ITrackItem> right;
        track->GetTrackItemAt(left, 1, cut - frame - frame, true);
        track->GetTrackItemAt(right, 1, cut + frame + frame, true);
        OwnerId owner = left->GetOwnerId();
        InterfaceRef<ITrackItemSelection> selection = TrackItemSelectionFactory::CreateSelection();
        selection->Add(left, 0);
        TickTime trim = -frame;
        sequence->CreateTrimEndAction(action, selection, 1, trim, false, false, false, false, false, owner);
        executor->Execute(action, 0, nullptr, false);
        selection = TrackItemSelectionFactory::CreateSelection();
        selection->Add(right, 0);
        TickTime gap = left->GetEndTime() - right->GetStartTime();
        sequence->CreateMoveAction(action, selection, gap, 0, 0, false, false, false, false, owner);
        executor->Execute(action, 0, nullptr, false);
        const InterfaceRef<ITrackItem> item =
            TrackItemFactory::CreateTransitionTrackItem(transition, frame + frame, 0.5f, nullptr);
        sequence->CreateAddTransitionAction(action, item, trackId, cut - frame, false, kMediaType_Video, true);
        executor->Execute(action, 0, nullptr, false);
        offset -= frame;
    }
}

// The clips only hold their source.
std::shared_ptr<media::IVideoSource> OneFrameSource()
{
    return std::make_shared<KerfixTest::SyntheticVideoSource>(
        16, 16, kRate, std::vector<KerfixTest::SyntheticSegment>{KerfixTest::SyntheticSegment::Solid(1, 16)});
}

void BM_BuildTrack(benchmark::State& state)
{
    const std::shared_ptr<media::IVideoSource> source = OneFrameSource();
    for (auto _ : state) benchmark::DoNotOptimize(BuildTrack(state.range(0), source));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Items are cuts.
void BM_CarveTrack(benchmark::State& state)
{
    const std::shared_ptr<media::IVideoSource> source = OneFrameSource();
    const InterfaceRef<ITransition> transition = KerfixTest::StubTransition::Create();
    for (auto _ : state) {
        state.PauseTiming();
        InterfaceRef<Sequence> sequence = BuildTrack(state.range(0), source);
        state.ResumeTiming();
        Carve(sequence, state.range(0), transition);
        state.PauseTiming();
        const InterfaceRef<IClipTrack> track = sequence->GetTrackGroup(kMediaType_Video)->GetTrack(0);
        if (track->GetTrackItemCount() != 2 * state.range(0) || track->GetTransitionCount() != state.range(0))
            state.SkipWithError("a cut was not made");
        sequence.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_BuildTrack)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarveTrack)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
