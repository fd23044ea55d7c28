#include "Pipeline/KerfixProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "Audio/AudioRendering.h"
#include "Pipeline/StillRuns.h"
#include "Pipeline/TrackEditor.h"

namespace Kerfix {

using hubkit::classref::InterfaceRef;
using tessera::FrameRate;
using tessera::TickTime;

namespace {

constexpr FrameRate kAudioOnlyAnalysisRate(2540160000); // 100 analysis frames per second
constexpr std::int32_t kAnalysisMaxWidth = 512;
// Raise with every change to the analysis size, the action measure or its smoothing.
constexpr std::uint32_t kActionCurveVersion = 1;

std::vector<CarveCut> Describe(const SharedCutList& list)
{
    std::vector<CarveCut> described;
    if (!list) return described;
    described.reserve(list->size());
    for (const CutPoint& cut : *list)
        described.push_back(CarveCut{cut.kind, cut.time, cut.duration, cut.transitionDuration, cut.action, cut.score});
    return described;
}

} // namespace

KerfixProcessor::KerfixProcessor() : analysisRate(INT64_MAX) {}

hubkit::utility::ImmutableString KerfixProcessor::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<KerfixProcessor>();
}

void* KerfixProcessor::QueryInterface(std::string_view name)
{
    IKerfix* self = this;
    return hubkit::classref::QueryAmong(name, {{"Kerfix::KerfixProcessor", self},
                                               {"Kerfix::IKerfix", self},
                                               {ICarveDetails::kInterfaceName, static_cast<ICarveDetails*>(this)},
                                               {IActionCurveInput::kInterfaceName, static_cast<IActionCurveInput*>(this)}});
}

std::vector<float> KerfixProcessor::GetActionCurve() const
{
    std::vector<float> values;
    if (!actionData) return values;
    values.reserve(static_cast<std::size_t>(actionData->GetNumFrames()));
    for (std::int64_t i = 0; i < actionData->GetNumFrames(); ++i) values.push_back(actionData->GetValue(i));
    return values;
}

tessera::FrameRate KerfixProcessor::GetAnalysisRate() const
{
    return analysisRate;
}

std::vector<CarveCut> KerfixProcessor::GetCutPoints() const
{
    return Describe(cuts);
}

std::vector<CarveCut> KerfixProcessor::GetAlignedCutPoints() const
{
    return Describe(alignedCuts);
}

std::uint32_t KerfixProcessor::GetActionCurveVersion() const
{
    return kActionCurveVersion;
}

void KerfixProcessor::UseActionCurve(const std::vector<float>& curve)
{
    givenCurve = curve;
}

InterfaceRef<hubkit::classref::UnknownBase> KerfixProcessor::SelfReference()
{
    return hubkit::classref::SelfRef(*this);
}

template <class T>
void KerfixProcessor::Replace(InterfaceRef<T>& member, InterfaceRef<T> value)
{
    InterfaceRef<T> old;
    {
        std::lock_guard lock(subObjectMutex);
        old = std::move(member);
        member = std::move(value);
    }
    // `old` is released here, outside the lock: its destructor may take host locks.
}

void KerfixProcessor::Cancel()
{
    cancelled.store(true, std::memory_order_relaxed);
    InterfaceRef<IAudioCutAligner> aligner;
    InterfaceRef<IVideoAnalyzer> analyzer;
    InterfaceRef<ICutOptimizer> optimizer;
    {
        std::lock_guard lock(subObjectMutex);
        aligner = audioCutAligner;
        analyzer = videoAnalyzer;
        optimizer = cutOptimizer;
    }
    if (aligner) aligner->Cancel();
    if (analyzer) analyzer->Cancel();
    if (optimizer) optimizer->Cancel();
}

void KerfixProcessor::SetProgressCallback(const boost::function<void(float)>& callback)
{
    boost::function<void(float)> copy = callback;
    progressCallback.swap(copy);
    // `copy` now holds the old function and is destroyed here.
}

void KerfixProcessor::ReportProgress(float offset, float weight, float progress) const
{
    if (progressCallback) {
        const float scaled = weight * progress;
        progressCallback(scaled + offset);
    }
}

boost::function<void(float)> KerfixProcessor::MakeProgressForwarder(float offset, float weight) const
{
    return std::bind(&KerfixProcessor::ReportProgress, this, offset, weight, std::placeholders::_1);
}

TickTime KerfixProcessor::AlignTimeToRate(const TickTime& time, const FrameRate& rate)
{
    switch (rate.GetTicksPerFrame()) {
    case 8475667200:  // 30000/1001
    case 4237833600:  // 60000/1001
    case 10594584000: // 24000/1001
    case 21189168000: // 12000/1001
    case 16951334400: // 15000/1001
    {
        const double x = double(time.GetTicks()) / double(rate.GetTicksPerFrame());
        const double r = std::nearbyint(x);
        if (std::fabs(x - r) < 1e-5) return time.AlignToNearestFrame(rate);
        return time.AlignToFrame(rate);
    }
    default:
        return time.AlignToFrame(rate);
    }
}

bool KerfixProcessor::HasVideo(const InterfaceRef<spindle::ISequence>& sequence)
{
    if (sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrackCount() == 0) return false;
    const plinth::FrameRect rect = sequence->GetVideoFrameRect();
    // Signed 32-bit product, computed without overflow.
    const std::int64_t area = std::int64_t(rect.width) * std::int64_t(rect.height);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(area)) > 0;
}

std::uint32_t KerfixProcessor::Carve(const CarveRequest& request, const InterfaceRef<spindle::ISequence>& sequence,
                                     InterfaceRef<plinth::ITimeTransform>& timeTransform)
{
    cancelled.store(false, std::memory_order_relaxed);
    std::uint32_t result;
    if (HasVideo(sequence)) {
        analysisWeight = 0.6f;
        alignmentWeight = 0.3f;
        editWeight = 0.1f;
        analysisRate = sequence->GetVideoFrameRate();
        Replace(cutOptimizer, CreateCutOptimizerGreedy());
        result = givenCurve.empty() ? RunVideoStage(sequence) : TakeGivenCurve(sequence);
        if (!IsFailure(result)) result = RunCutStage(request, sequence);
    } else {
        analysisWeight = 0.0f;
        alignmentWeight = 0.75f;
        editWeight = 0.25f;
        analysisRate = kAudioOnlyAnalysisRate;
        const std::int64_t frames = (sequence->GetEndTime() - sequence->GetStartTime()).ToFrame64(analysisRate);
        Replace(cutOptimizer, CreateCutOptimizerEquidistant());
        actionData = CreateActionData(static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0)));
        result = RunCutStage(request, sequence);
    }
    givenCurve.clear();
    if (!IsFailure(result)) {
        result = RunAudioStage(sequence);
        if (!IsFailure(result)) result = EditTracks(sequence);
    }
    if (!IsFailure(result)) {
        spindle::TimeRangeList ranges;
        ranges.reserve(cuts->size());
        for (const CutPoint& cut : *cuts) {
            const auto type = IsInsertion(cut.kind) ? spindle::TimeRangeType::Inserted : spindle::TimeRangeType::Removed;
            ranges.emplace_back(type, tessera::TimeRange::CreateUsingDuration(cut.time, cut.duration));
        }
        timeTransform = spindle::GapInsertionTimeTransform::Create(ranges);
    }
    return IsCancelled() ? kResultCancelled : result;
}

std::uint32_t KerfixProcessor::RunVideoStage(const InterfaceRef<spindle::ISequence>& sequence)
{
    InterfaceRef<IVideoAnalyzer> analyzer = CreateVideoAnalyzer();
    analyzer->SetProgressCallback(MakeProgressForwarder(0.0f, analysisWeight));
    Replace(videoAnalyzer, analyzer);
    if (IsCancelled()) return kResultCancelled;
    return analyzer->Analyze(sequence, kAnalysisMaxWidth, actionData);
}

std::uint32_t KerfixProcessor::TakeGivenCurve(const InterfaceRef<spindle::ISequence>& sequence)
{
    // As many values as the video stage would measure: one per frame time before the end.
    const TickTime span = sequence->GetEndTime() - sequence->GetStartTime();
    const TickTime frame(1, analysisRate);
    const std::int64_t frames = span > TickTime() ? (span.GetTicks() + frame.GetTicks() - 1) / frame.GetTicks() : 0;
    if (static_cast<std::int64_t>(givenCurve.size()) != frames) return kResultFailure;
    InterfaceRef<IActionData> curve = CreateActionData(0);
    for (const float value : givenCurve) curve->Append(value);
    actionData = curve;
    ReportProgress(0.0f, analysisWeight, 1.0f);
    return IsCancelled() ? kResultCancelled : kResultSuccess;
}

std::uint32_t KerfixProcessor::RunCutStage(const CarveRequest& request, const InterfaceRef<spindle::ISequence>& sequence)
{
    cuts = MakeCutList();
    if (IsCancelled() || !cutOptimizer) return kResultFailure;

    const TickTime start = sequence->GetStartTime();
    const TickTime target = AlignTimeToRate(request.targetDuration, analysisRate);
    const TickTime current = AlignTimeToRate(sequence->GetEndTime() - start, analysisRate);
    const std::int64_t frameDelta = (target - current).ToFrame64(analysisRate);

    FrameRangeList excluded;
    if (request.keepStills && HasVideo(sequence))
        excluded = FindStillRuns(actionData, request.minStillDuration.ToFrame64(analysisRate));

    const std::uint32_t result = cutOptimizer->Optimize(actionData, excluded, analysisRate, frameDelta, *cuts);
    // The optimizers count from the curve's frame 0; the later stages read sequence times.
    for (CutPoint& cut : *cuts) cut.time += start;
    return result;
}

std::uint32_t KerfixProcessor::RunAudioStage(const InterfaceRef<spindle::ISequence>& sequence)
{
    InterfaceRef<spindle::IAudioRenderable> renderable =
        hubkit::classref::QueryInterfaceRef<spindle::IAudioRenderable>(sequence->GetTrackGroup(spindle::kMediaType_Audio));
    InterfaceRef<IAudioCutAligner> aligner = CreateAudioCutAligner(renderable->GetSampleRate(), renderable->GetChannelCount());
    aligner->SetProgressCallback(MakeProgressForwarder(analysisWeight, alignmentWeight));
    Replace(audioCutAligner, aligner);

    const std::int32_t result = RunAudioAlignment(renderable, aligner, cuts, sequence->GetStartTime(),
                                                  sequence->GetEndTime(), alignedCuts, cancelled);
    if (IsCancelled()) return kResultFailure;
    return static_cast<std::uint32_t>(result);
}

std::uint32_t KerfixProcessor::EditTracks(const InterfaceRef<spindle::ISequence>& sequence)
{
    std::uint32_t result = kResultFailure;
    TrackEditor editor(sequence, cancelled);

    if (cuts && !IsCancelled()) {
        InterfaceRef<spindle::ITrackGroup> videoTracks = sequence->GetTrackGroup(spindle::kMediaType_Video);
        for (std::uint32_t i = 0; i < videoTracks->GetTrackCount(); ++i) {
            result = editor.EditTrack(*cuts, videoTracks->GetTrack(i), i, sequence->GetVideoFrameRate(),
                                      spindle::kMediaType_Video);
            if (IsFailure(result)) break;
        }
    }
    if (progressCallback) progressCallback(editWeight * 0.5f + (analysisWeight + alignmentWeight));

    if (alignedCuts && !IsCancelled()) {
        InterfaceRef<spindle::ITrackGroup> audioTracks = sequence->GetTrackGroup(spindle::kMediaType_Audio);
        for (std::uint32_t i = 0; i < audioTracks->GetTrackCount(); ++i) {
            result = editor.EditTrack(*alignedCuts, audioTracks->GetTrack(i), i, sequence->GetAudioFrameRate(),
                                      spindle::kMediaType_Audio);
            if (IsFailure(result)) break;
        }
    }
    if (progressCallback) progressCallback(analysisWeight + alignmentWeight + editWeight);

    return IsCancelled() ? kResultCancelled : result;
}

} // namespace Kerfix
