#include "Pipeline/KerfixProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "Audio/AudioRendering.h"
#include "Pipeline/ProtectedFrames.h"
#include "Pipeline/TransitionRanges.h"
#include "Pipeline/StillRuns.h"
#include "Pipeline/TrackEditor.h"

namespace Kerfix {

using hubkit::classref::InterfaceRef;
using tessera::FrameRate;
using tessera::TickTime;

namespace {

constexpr FrameRate kAudioOnlyAnalysisRate(2540160000); // 100 analysis frames per second
constexpr std::int32_t kAnalysisMaxWidth = 512;

void Append(std::vector<tessera::TimeRange>& ranges, const std::vector<tessera::TimeRange>& more)
{
    ranges.insert(ranges.end(), more.begin(), more.end());
}
// Raise with every change to the analysis size, the action measure or its smoothing.
constexpr std::uint32_t kActionCurveVersion = 1;

std::vector<CarveCut> Describe(const SharedCutList& list)
{
    std::vector<CarveCut> described;
    // No list exists before the first Carve; the getters then return an empty vector.
    if (!list) return described;
    described.reserve(list->size());
    for (const CutPoint& cut : *list)
        described.push_back(CarveCut{cut.kind, cut.time, cut.duration, cut.transitionDuration, cut.action, cut.score});
    return described;
}

// The change of length `cuts` ask for: insertions add, removals take away.
TickTime SignedTotal(const CutList& cuts)
{
    TickTime total;
    // The sign is taken from the kind, since durations are stored positive: two insertions and
    // three removals of one frame each total minus one frame.
    for (const CutPoint& cut : cuts) total += IsInsertion(cut.kind) ? cut.duration : -cut.duration;
    return total;
}

// The aligned cuts make the change the cuts asked for, give or take one chunk (the longest
// placed, at least one analysis frame).
bool AlignedCutsMakeTheChange(const CutList& cuts, const CutList& alignedCuts, const FrameRate& analysisRate)
{
    // At 100 frames per second the chunk is at least 10 ms. If the cuts ask to remove 500 ms and
    // the longest aligned cut is 30 ms, removing 480 ms passes (20 ms off) and removing 460 ms
    // does not (40 ms off).
    TickTime chunk(1, analysisRate);
    for (const CutPoint& cut : alignedCuts) chunk = std::max(chunk, cut.duration);
    const TickTime shortfall = SignedTotal(cuts) - SignedTotal(alignedCuts);
    // Tested in both directions, as the aligned cuts can change too much as well as too little. A
    // difference of exactly one chunk still passes.
    return !(chunk < shortfall || chunk < -shortfall);
}

// Frames of the carved picture: every frame that starts before its longest video track ends.
std::int64_t CarvedPictureFrames(const InterfaceRef<spindle::ISequence>& sequence)
{
    const InterfaceRef<spindle::ITrackGroup> tracks = sequence->GetTrackGroup(spindle::kMediaType_Video);
    TickTime end = sequence->GetStartTime();
    for (std::uint32_t i = 0; i < tracks->GetTrackCount(); ++i)
        end = std::max(end, hubkit::classref::QueryInterfaceRef<spindle::ITrack>(tracks->GetTrack(i))->GetEndTime());
    const FrameRate rate = sequence->GetVideoFrameRate();
    return (end - sequence->GetStartTime() + TickTime(1, rate) - TickTime::FromTicks(1)).ToFrame64(rate);
}

// An audio track holds a clip: without one the aligned cuts edit no sound.
bool HoldsSound(const InterfaceRef<spindle::ISequence>& sequence)
{
    const InterfaceRef<spindle::ITrackGroup> tracks = sequence->GetTrackGroup(spindle::kMediaType_Audio);
    for (std::uint32_t i = 0; i < tracks->GetTrackCount(); ++i)
        if (tracks->GetTrack(i)->GetTrackItemCount() > 0) return true;
    return false;
}

} // namespace

// Placeholder of INT64_MAX ticks per frame, which GetAnalysisRate returns until a Carve sets the
// real rate.
KerfixProcessor::KerfixProcessor() : analysisRate(INT64_MAX) {}

hubkit::utility::ImmutableString KerfixProcessor::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<KerfixProcessor>();
}

void* KerfixProcessor::QueryInterface(std::string_view name)
{
    // The result travels as void*, so each name must be paired with a pointer already converted to
    // that interface's base; with several bases these addresses differ.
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

CarveTimeMap KerfixProcessor::GetTimeMap() const
{
    CarveTimeMap map;
    map.transform = madeTransform;
    for (const auto& [type, range] : timeRanges) {
        const bool inserted = type == spindle::TimeRangeType::Inserted;
        (inserted ? map.inserted : map.removed).push_back(CarveRange{range.GetStart(), range.GetDuration(), inserted});
    }
    map.videoCuts = Describe(cuts);
    if (soundEdited) map.audioCuts = Describe(alignedCuts);
    return map;
}

std::uint32_t KerfixProcessor::GetActionCurveVersion() const
{
    return kActionCurveVersion;
}

void KerfixProcessor::UseActionCurve(const std::vector<float>& curve)
{
    // Kept for one Carve, which drops it whether it was used or not. An empty curve counts as
    // none, and the video stage then measures.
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
        // Both moves happen under one lock, so Cancel finds either the old object or the new one.
        old = std::move(member);
        member = std::move(value);
    }
    // `old` is released here, outside the lock: its destructor may take host locks.
}

void KerfixProcessor::Cancel()
{
    // Set before the lock is taken. A stage that installs its object and then checks the flag is
    // covered either way: Cancel finds the new object, or the stage sees the flag.
    cancelled.store(true, std::memory_order_relaxed);
    InterfaceRef<IAudioCutAligner> aligner;
    InterfaceRef<IVideoAnalyzer> analyzer;
    InterfaceRef<ICutOptimizer> optimizer;
    {
        std::lock_guard lock(subObjectMutex);
        // The copies keep the objects alive if Carve replaces them meanwhile, and let their Cancel
        // run without holding the mutex.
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
    // The mutex does not cover the callback, so it must not be changed from another thread while
    // Carve runs.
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
    // Binds a plain pointer to this, so the forwarder must not be called after the processor is
    // gone. The callback is looked up at each report, not captured here.
    return std::bind(&KerfixProcessor::ReportProgress, this, offset, weight, std::placeholders::_1);
}

TickTime KerfixProcessor::AlignTimeToRate(const TickTime& time, const FrameRate& rate)
{
    // The labels are ticks per frame at 254016000000 ticks per second: times 1001 / 30000 gives
    // 8475667200.
    switch (rate.GetTicksPerFrame()) {
    case 8475667200:  // 30000/1001
    case 4237833600:  // 60000/1001
    case 10594584000: // 24000/1001
    case 21189168000: // 12000/1001
    case 16951334400: // 15000/1001
    {
        const double x = double(time.GetTicks()) / double(rate.GetTicksPerFrame());
        const double r = std::nearbyint(x);
        // A time one tick short of frame 100 goes to frame 100 here; at the other rates it goes
        // back to the start of frame 99.
        if (std::fabs(x - r) < 1e-5) return time.AlignToNearestFrame(rate);
        return time.AlignToFrame(rate);
    }
    default:
        return time.AlignToFrame(rate);
    }
}

bool KerfixProcessor::HasVideo(const InterfaceRef<spindle::ISequence>& sequence)
{
    // Video tracks with an empty picture, say 0 by 1080, also count as no video, and the sequence
    // is carved by its sound.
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
    timeRanges.clear();
    madeTransform = InterfaceRef<plinth::ITimeTransform>();
    soundEdited = HoldsSound(sequence);
    cutStageRan = false;
    reach.reset();
    sync.reset();
    std::uint32_t result;
    Stage stage = Stage::Analysis;
    const bool hasVideo = HasVideo(sequence);
    if (hasVideo) {
        analysisWeight = 0.6f;
        alignmentWeight = 0.3f;
        editWeight = 0.1f;
        analysisRate = sequence->GetVideoFrameRate();
        Replace(cutOptimizer, CreateCutOptimizerGreedy());
        result = givenCurve.empty() ? RunVideoStage(sequence) : TakeGivenCurve(sequence);
        if (!IsFailure(result)) {
            stage = Stage::Cuts;
            result = RunCutStage(request, sequence);
        }
    } else {
        analysisWeight = 0.0f;
        alignmentWeight = 0.75f;
        editWeight = 0.25f;
        analysisRate = kAudioOnlyAnalysisRate;
        const std::int64_t frames = (sequence->GetEndTime() - sequence->GetStartTime()).ToFrame64(analysisRate);
        Replace(cutOptimizer, CreateCutOptimizerEquidistant());
        actionData = CreateActionData(static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0)));
        stage = Stage::Cuts;
        result = RunCutStage(request, sequence);
    }
    givenCurve.clear();
    const SharedCutList earlierAlignedCuts = alignedCuts;
    if (!IsFailure(result)) {
        stage = Stage::Sound;
        result = RunAudioStage(request, sequence);
    }
    // Sync is the sound against its picture.
    const bool soundAligned = hasVideo && alignedCuts && alignedCuts != earlierAlignedCuts &&
                              sequence->GetTrackGroup(spindle::kMediaType_Audio)->GetTrackCount() > 0;
    // Without video the sound alone carries the change: one that falls short is no carve.
    if (!IsFailure(result) && !hasVideo && (!alignedCuts || !AlignedCutsMakeTheChange(*cuts, *alignedCuts, analysisRate)))
        result = kResultFailure;
    bool edited = false;
    if (!IsFailure(result)) {
        stage = Stage::Edits;
        result = EditTracks(sequence);
        edited = result != kResultCancelled;
    }
    if (!IsFailure(result)) {
        // What the edits did to the picture, or, without one, to the sound.
        timeRanges = hasVideo ? TrackEditor::EditedRanges(*cuts, sequence->GetVideoFrameRate())
                              : TrackEditor::EditedRanges(*alignedCuts, sequence->GetAudioFrameRate());
        madeTransform = spindle::GapInsertionTimeTransform::Create(timeRanges);
        timeTransform = madeTransform;
    }
    // A cancel that comes once the tracks are being edited is too late: they are all edited.
    if (IsCancelled() && !edited) result = kResultCancelled;
    if (soundAligned && result != kResultCancelled)
        sync.emplace(*cuts, *alignedCuts, sequence->GetStartTime(), sequence->GetVideoFrameRate(),
                     IsFailure(result) ? 0 : CarvedPictureFrames(sequence), sequence->GetAudioFrameRate(),
                     audioCutAligner->GetSyncBound());
    verdict = Judge(stage, result, request, sequence);
    return result;
}

CarveVerdict KerfixProcessor::Judge(Stage stage, std::uint32_t result, const CarveRequest& request,
                                    const InterfaceRef<spindle::ISequence>& sequence) const
{
    CarveVerdict judged;
    judged.result = result;
    judged.protectedRanges = !request.protectedRanges.empty();
    judged.byPicture = HasVideo(sequence);
    if (cutStageRan) judged.change = askedChange;
    if (result == kResultCancelled) {
        judged.outcome = CarveOutcome::Cancelled;
        return judged;
    }
    if (!IsFailure(result)) return judged;
    judged.outcome = CarveOutcome::Failed;
    if (stage == Stage::Cuts && judged.change != 0) return JudgeCutStage(judged, sequence);
    // The aligner fails with kResultFailure only where the sync bound cannot be kept; sound
    // alone fails where its quiet places hold too few cuts.
    if (stage == Stage::Sound && result == kResultFailure)
        judged.outcome = cutByPicture ? CarveOutcome::SyncNotKept : CarveOutcome::TooFewQuietPlaces;
    return judged;
}

CarveVerdict KerfixProcessor::JudgeCutStage(CarveVerdict judged, const InterfaceRef<spindle::ISequence>& sequence) const
{
    const std::int64_t needed = std::llabs(judged.change);
    const std::int64_t direction = judged.change < 0 ? -1 : 1;
    if (!cutByPicture) {
        // Sound alone is cut at most once per analysis frame and must keep one.
        judged.cutsFitting = std::max<std::int64_t>(spanFrames - 1, 0);
        judged.outcome = judged.cutsFitting == 0 ? CarveOutcome::TooShort : CarveOutcome::TooManyCuts;
        return judged;
    }
    // A curve measured everywhere but at its first frame, which has no frame before it.
    const InterfaceRef<IActionData> measured = CreateActionData(0);
    for (std::int64_t i = 0; i < actionData->GetNumFrames(); ++i) measured->Append(i == 0 ? FLT_MAX : 0.0f);
    CutList one;
    if (IsFailure(cutOptimizer->Optimize(measured, FrameRangeList(), analysisRate, direction, one))) {
        judged.outcome = CarveOutcome::TooShort;
        return judged;
    }
    bool anyMeasured = false;
    for (std::int64_t i = 0; i < actionData->GetNumFrames() && !anyMeasured; ++i)
        anyMeasured = actionData->GetValue(i) != FLT_MAX;
    if (!anyMeasured) {
        const plinth::FrameRect picture = sequence->GetVideoFrameRect();
        judged.outcome = CarveOutcome::Unmeasured;
        judged.pictureWidth = picture.left + picture.width;
        judged.pictureHeight = picture.top + picture.height;
        judged.smallestMeasured = kSmallestMeasuredSide;
        judged.pictureTooSmall =
            judged.pictureWidth < kSmallestMeasuredSide || judged.pictureHeight < kSmallestMeasuredSide;
        return judged;
    }
    const CarveReach most = GetReach();
    judged.cutsFitting = direction < 0 ? most.mostRemovals : most.mostInsertions;
    judged.outcome =
        judged.cutsFitting > 0 && judged.cutsFitting < needed ? CarveOutcome::TooManyCuts : CarveOutcome::NoRoom;
    return judged;
}

CarveVerdict KerfixProcessor::GetVerdict() const
{
    return verdict;
}

CarveReach KerfixProcessor::GetReach() const
{
    if (reach) return *reach;
    CarveReach most;
    if (cutStageRan && !cutByPicture) {
        most.mostRemovals = std::max<std::int64_t>(spanFrames - 1, 0);
        most.mostInsertions = most.mostRemovals;
    } else if (cutStageRan) {
        most.mostRemovals = MostPlacedWhole(actionData, excludedFrames, -1);
        most.mostInsertions = MostPlacedWhole(actionData, excludedFrames, 1);
    }
    // A search cut short by a cancel is no figure to keep.
    if (!IsCancelled()) reach = most;
    return most;
}

CarveSync KerfixProcessor::GetSync() const
{
    return sync ? sync->Summary() : CarveSync();
}

std::optional<TickTime> KerfixProcessor::GetSyncBreak(const TickTime& limit) const
{
    return sync ? sync->FirstBreak(limit) : std::nullopt;
}

std::int64_t KerfixProcessor::MostPlacedWhole(const InterfaceRef<IActionData>& curve, const FrameRangeList& excluded,
                                              std::int64_t direction) const
{
    // The optimizer fills its windows greedily, so asking for as many as it placed when it
    // gave up can fail again with fewer placed: ask again until a request is placed whole.
    // Past a few tries each request backs off twice as far, so that the search ends soon.
    // The carve's own optimizer, so that Cancel stops the search too.
    constexpr int kPatientTries = 8;
    InterfaceRef<ICutOptimizer> optimizer;
    {
        std::lock_guard lock(subObjectMutex);
        optimizer = cutOptimizer;
    }
    CutList placed;
    std::int64_t asked = direction < 0 ? spanFrames - 1 : spanFrames;
    std::int64_t backOff = 1;
    for (int tries = 0; asked > 0 && !IsCancelled(); ++tries) {
        optimizer->Optimize(curve, excluded, analysisRate, direction * asked, placed);
        const std::int64_t count = static_cast<std::int64_t>(placed.size());
        if (count >= asked) return asked;
        if (tries >= kPatientTries) backOff *= 2;
        asked = std::min(asked - 1, count - (tries >= kPatientTries ? backOff : 0));
    }
    return 0;
}

std::uint32_t KerfixProcessor::RunVideoStage(const InterfaceRef<spindle::ISequence>& sequence)
{
    InterfaceRef<IVideoAnalyzer> analyzer = CreateVideoAnalyzer();
    analyzer->SetProgressCallback(MakeProgressForwarder(0.0f, analysisWeight));
    // Install first, check afterwards: in the other order a cancel falling between the two would
    // miss both the flag check and the analyzer.
    Replace(videoAnalyzer, analyzer);
    if (IsCancelled()) return kResultCancelled;
    return analyzer->Analyze(sequence, kAnalysisMaxWidth, actionData);
}

std::uint32_t KerfixProcessor::TakeGivenCurve(const InterfaceRef<spindle::ISequence>& sequence)
{
    // As many values as the video stage would measure: one per frame time before the end.
    const TickTime span = sequence->GetEndTime() - sequence->GetStartTime();
    const TickTime frame(1, analysisRate);
    // Rounds up, so a partly covered last frame counts: 102 ticks at 10 per frame give (102 + 9) /
    // 10 = 11 frames, 100 ticks give 10.
    const std::int64_t frames = span > TickTime() ? (span.GetTicks() + frame.GetTicks() - 1) / frame.GetTicks() : 0;
    // Value i belongs to frame i, so a curve of another length is refused rather than stretched.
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
    spanFrames = (sequence->GetEndTime() - start).ToFrame64(analysisRate);
    askedChange = frameDelta;
    cutByPicture = HasVideo(sequence);
    excludedFrames.clear();
    cutStageRan = true;
    // Without video the change is spread one frame apart at most, over a span that must remain.
    if (!HasVideo(sequence) && (target <= TickTime() || std::llabs(frameDelta) >= actionData->GetNumFrames()))
        return kResultFailure;

    FrameRangeList excluded;
    if (request.keepStills && HasVideo(sequence))
        excluded = FindStillRuns(actionData, request.minStillDuration.ToFrame64(analysisRate));
    // The sequence's own transitions are kept whole: no cut inside one, nor at its edges (the
    // edits leave out a transition of their own that would reach into one). The picture's
    // cuts keep clear of the video tracks' dissolves, the sound's of the audio tracks' fades.
    std::vector<tessera::TimeRange> kept = request.protectedRanges;
    Append(kept, TransitionRanges(sequence, HasVideo(sequence) ? spindle::kMediaType_Video : spindle::kMediaType_Audio));
    const FrameRangeList protectedFrames = ProtectedFrames(kept, start, analysisRate);
    excluded.insert(excluded.end(), protectedFrames.begin(), protectedFrames.end());

    excludedFrames = excluded;
    const std::uint32_t result = cutOptimizer->Optimize(actionData, excluded, analysisRate, frameDelta, *cuts);
    // The optimizers count from the curve's frame 0; the later stages read sequence times.
    for (CutPoint& cut : *cuts) cut.time += start;
    return result;
}

std::uint32_t KerfixProcessor::RunAudioStage(const CarveRequest& request, const InterfaceRef<spindle::ISequence>& sequence)
{
    InterfaceRef<spindle::IAudioRenderable> renderable =
        hubkit::classref::QueryInterfaceRef<spindle::IAudioRenderable>(sequence->GetTrackGroup(spindle::kMediaType_Audio));
    InterfaceRef<IAudioCutAligner> aligner = CreateAudioCutAligner(renderable->GetSampleRate(), renderable->GetChannelCount());
    aligner->SetProgressCallback(MakeProgressForwarder(analysisWeight, alignmentWeight));
    Replace(audioCutAligner, aligner);
    const auto align = [&](const std::vector<tessera::TimeRange>& kept) {
        aligner->SetProtectedRanges(kept);
        return RunAudioAlignment(renderable, aligner, cuts, sequence->GetStartTime(), sequence->GetEndTime(),
                                 alignedCuts, cancelled);
    };
    const std::vector<tessera::TimeRange> fades = TransitionRanges(sequence, spindle::kMediaType_Audio);
    std::vector<tessera::TimeRange> kept = request.protectedRanges;
    Append(kept, fades);
    std::int32_t result = align(kept);
    // Where the sound cannot follow its picture clear of the tracks' own fades (a timeline
    // carved before has one at every sound cut, where the picture's cuts go again), it is
    // aligned as if they were not there, and a fade a cut falls in is cut.
    if (!fades.empty() && !IsCancelled() &&
        (IsFailure(static_cast<std::uint32_t>(result)) || !alignedCuts ||
         !AlignedCutsMakeTheChange(*cuts, *alignedCuts, analysisRate)))
        result = align(request.protectedRanges);
    if (IsCancelled()) return kResultFailure;
    return static_cast<std::uint32_t>(result);
}

std::uint32_t KerfixProcessor::EditTracks(const InterfaceRef<spindle::ISequence>& sequence)
{
    // From here on a cancel waits for the last track: the edits are quick, and tracks that
    // disagree would leave a sequence no transform describes.
    if (IsCancelled()) return kResultCancelled;
    // Stays a failure when neither group has a track to edit; one edited track makes it a success.
    std::uint32_t result = kResultFailure;
    TrackEditor editor(sequence);

    const auto editGroup = [&](const SharedCutList& list, spindle::MediaType mediaType, const FrameRate& rate) {
        if (!list) return;
        InterfaceRef<spindle::ITrackGroup> tracks = sequence->GetTrackGroup(mediaType);
        for (std::uint32_t i = 0; i < tracks->GetTrackCount(); ++i) {
            editor.EditTrack(*list, tracks->GetTrack(i), i, rate, mediaType);
            result = kResultSuccess;
        }
    };
    // The picture follows the cuts on analysis frames, the sound the aligned ones, each at its own
    // group's rate.
    editGroup(cuts, spindle::kMediaType_Video, sequence->GetVideoFrameRate());
    // Half of the edit share: 0.95 with video, 0.875 without.
    if (progressCallback) progressCallback(editWeight * 0.5f + (analysisWeight + alignmentWeight));
    editGroup(alignedCuts, spindle::kMediaType_Audio, sequence->GetAudioFrameRate());
    if (progressCallback) progressCallback(analysisWeight + alignmentWeight + editWeight);
    return result;
}

} // namespace Kerfix
