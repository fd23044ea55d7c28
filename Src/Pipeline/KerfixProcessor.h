// The processor behind IKerfix: runs the carve's stages in order on the caller's thread and
// keeps what each stage made until the next Carve.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include <boost/function.hpp>

#include <Kerfix/IActionCurveInput.h>
#include <Kerfix/ICarveDetails.h>
#include <Kerfix/IKerfix.h>

#include "ActionCurves/IActionData.h"
#include "Audio/IAudioCutAligner.h"
#include "Audio/SyncSummary.h"
#include "CutOptimisation/ICutOptimizer.h"
#include "VideoAnalysis/IVideoAnalyzer.h"

namespace Kerfix {

class KerfixProcessor final : public IKerfix, public ICarveDetails, public IActionCurveInput {
public:
    KerfixProcessor();

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view name) override;

    std::uint32_t Carve(const CarveRequest& request, const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence,
                        hubkit::classref::InterfaceRef<plinth::ITimeTransform>& timeTransform) override;
    void Cancel() override;
    void SetProgressCallback(const boost::function<void(float)>& callback) override;

    std::vector<float> GetActionCurve() const override;
    tessera::FrameRate GetAnalysisRate() const override;
    std::vector<CarveCut> GetCutPoints() const override;
    std::vector<CarveCut> GetAlignedCutPoints() const override;
    CarveTimeMap GetTimeMap() const override;
    CarveVerdict GetVerdict() const override;
    CarveReach GetReach() const override;
    CarveSync GetSync() const override;
    std::optional<tessera::TickTime> GetSyncBreak(const tessera::TickTime& limit) const override;

    std::uint32_t GetActionCurveVersion() const override;
    void UseActionCurve(const std::vector<float>& curve) override;

    virtual hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference();

    // Sends weight × progress + offset to the progress callback, if one is installed.
    void ReportProgress(float offset, float weight, float progress) const;

    // A time aligned to `rate`'s frames: to the nearest frame for the NTSC-family rates when it
    // lies within 1e-5 frames of a boundary, otherwise to the start of its frame.
    static tessera::TickTime AlignTimeToRate(const tessera::TickTime& time, const tessera::FrameRate& rate);
    // The sequence has a video track and a picture of non-zero area.
    static bool HasVideo(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);

private:
    // The stage a carve failed in.
    enum class Stage { Analysis, Cuts, Sound, Edits };

    std::uint32_t RunVideoStage(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);
    std::uint32_t TakeGivenCurve(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);
    std::uint32_t RunCutStage(const CarveRequest& request, const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);
    std::uint32_t RunAudioStage(const CarveRequest& request,
                                const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);
    std::uint32_t EditTracks(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence);
    // Why a carve that failed in `stage` with `result` failed.
    CarveVerdict Judge(Stage stage, std::uint32_t result, const CarveRequest& request,
                       const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence) const;
    // Why the cut stage could not make the change `judged` asks for.
    CarveVerdict JudgeCutStage(CarveVerdict judged, const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence) const;
    // The most one-frame cuts in `direction` (below 0 removals) the carve's optimizer places
    // whole on `curve` outside `excluded`; 0 once cancelled.
    std::int64_t MostPlacedWhole(const hubkit::classref::InterfaceRef<IActionData>& curve,
                                 const FrameRangeList& excluded, std::int64_t direction) const;
    boost::function<void(float)> MakeProgressForwarder(float offset, float weight) const;
    bool IsCancelled() const { return cancelled.load(std::memory_order_relaxed); }
    template <class T>
    void Replace(hubkit::classref::InterfaceRef<T>& member, hubkit::classref::InterfaceRef<T> value);

    hubkit::classref::InterfaceRef<IActionData> actionData;
    hubkit::classref::InterfaceRef<IAudioCutAligner> audioCutAligner;
    hubkit::classref::InterfaceRef<IVideoAnalyzer> videoAnalyzer;
    hubkit::classref::InterfaceRef<ICutOptimizer> cutOptimizer;
    tessera::FrameRate analysisRate;
    float analysisWeight = 0.6f;
    float alignmentWeight = 0.3f;
    float editWeight = 0.1f;
    SharedCutList cuts;
    SharedCutList alignedCuts;
    // The last transform, and what it was made from.
    hubkit::classref::InterfaceRef<plinth::ITimeTransform> madeTransform;
    spindle::TimeRangeList timeRanges;
    // An audio track of the last carve's sequence holds a clip: its aligned cuts edit sound.
    bool soundEdited = false;
    // What the last cut stage was given: the span and the change asked in analysis frames, the
    // frames kept from cuts, and whether it cut by the picture.
    std::int64_t spanFrames = 0;
    std::int64_t askedChange = 0;
    FrameRangeList excludedFrames;
    bool cutByPicture = false;
    bool cutStageRan = false;
    mutable std::optional<CarveReach> reach;
    CarveVerdict verdict;
    // The sound's edits against the picture's, when this carve aligned sound to a picture.
    std::optional<SyncSummary> sync;
    // Handed in through UseActionCurve for the next Carve.
    std::vector<float> givenCurve;
    boost::function<void(float)> progressCallback;
    std::atomic<bool> cancelled{false};
    // Cancel reads the sub-object references from another thread while Carve replaces them.
    mutable std::mutex subObjectMutex;
};

} // namespace Kerfix
