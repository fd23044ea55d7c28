#include "Audio/SyncSummary.h"

#include <algorithm>

namespace Kerfix {

using tessera::TickTime;

namespace {

// The window viewers accept: sound at most 40 ms early and 60 ms late.
constexpr double kMostEarly = -0.040;
constexpr double kMostLate = 0.060;

// The time a cut takes away: its duration, negative for an insertion.
TickTime Change(const CutPoint& cut)
{
    return IsInsertion(cut.kind) ? -cut.duration : cut.duration;
}

} // namespace

SyncSummary::SyncSummary(const CutList& pictureCuts, const CutList& soundCuts, const TickTime& start,
                         const tessera::FrameRate& frameRate, std::int64_t frameCount,
                         const tessera::FrameRate& sampleRate, const std::optional<TickTime>& bound)
    : steps(SyncBound(pictureCuts, TickTime(), sampleRate).Offsets(soundCuts))
{
    summary.measured = true;
    summary.bounded = bound.has_value();
    summary.bound = bound.value_or(TickTime());
    for (const SyncBound::Step& step : steps)
        summary.worstOffset = std::max({summary.worstOffset, step.offset, -step.offset});
    MeasureFrames(pictureCuts, soundCuts, start, frameRate, frameCount, sampleRate);
}

void SyncSummary::MeasureFrames(const CutList& pictureCuts, const CutList& soundCuts, const TickTime& start,
                                const tessera::FrameRate& frameRate, std::int64_t frameCount,
                                const tessera::FrameRate& sampleRate)
{
    // An insertion holds the picture (and repeats the sound) at its edit point: what lies
    // there comes once on time and then again, so it delays only what comes after its first
    // showing.
    std::vector<SyncBound::Step> soundChanges;
    for (const CutPoint& cut : soundCuts) soundChanges.push_back({cut.time.AlignToNearestFrame(sampleRate), Change(cut)});
    std::stable_sort(soundChanges.begin(), soundChanges.end(),
                     [](const SyncBound::Step& a, const SyncBound::Step& b) { return a.time < b.time; });
    std::vector<float>& frameOffsets = summary.frameOffsets;
    frameOffsets.reserve(static_cast<std::size_t>(std::max<std::int64_t>(frameCount, 0)));
    TickTime pictureChange;
    TickTime soundChange;
    std::size_t nextCut = 0;
    std::size_t nextSound = 0;
    std::int64_t outside = 0;
    double sum = 0.0;
    for (std::int64_t k = 0; k < frameCount; ++k) {
        const TickTime shown = start + TickTime(k, frameRate);
        // A cut shows from the output time where what follows it lands: T - (change after it)
        // for a removal, and the start of the inserted stretch for an insertion.
        TickTime inputTime = shown + pictureChange;
        // The picture's change for what this frame shows: an inserted stretch's first frame is
        // the held picture in its own place.
        TickTime shownChange = pictureChange;
        bool firstShowing = false;
        while (nextCut < pictureCuts.size()) {
            const CutPoint& cut = pictureCuts[nextCut];
            const bool inserts = IsInsertion(cut.kind);
            const TickTime after = pictureChange + Change(cut);
            const TickTime from = cut.time - (inserts ? pictureChange : after);
            if (shown < from) break;
            firstShowing = inserts && shown < from + TickTime(1, frameRate);
            shownChange = firstShowing ? pictureChange : after;
            pictureChange = after;
            // The frames of an inserted stretch hold the picture at the edit point.
            inputTime = std::max(shown + pictureChange, cut.time);
            ++nextCut;
        }
        const TickTime at = inputTime.AlignToNearestFrame(sampleRate);
        while (nextSound < soundChanges.size() &&
               (soundChanges[nextSound].time < at ||
                (soundChanges[nextSound].time == at && soundChanges[nextSound].offset > TickTime())))
            soundChange += soundChanges[nextSound++].offset;
        // The sound's insertions right here: their repeat goes with the picture's repeat.
        TickTime insertedHere;
        for (std::size_t i = nextSound; i < soundChanges.size() && soundChanges[i].time == at; ++i)
            insertedHere += soundChanges[i].offset;
        const TickTime heardChange = firstShowing ? soundChange : soundChange + insertedHere;
        const double seconds = (shownChange - heardChange).ToSeconds();
        frameOffsets.push_back(static_cast<float>(seconds));
        summary.worstLead = std::min(summary.worstLead, seconds);
        summary.worstLag = std::max(summary.worstLag, seconds);
        sum += seconds;
        if (seconds < kMostEarly || seconds > kMostLate) ++outside;
    }
    if (frameCount > 0) {
        summary.meanOffset = sum / static_cast<double>(frameCount);
        summary.shareOutsideAcceptedWindow = static_cast<double>(outside) / static_cast<double>(frameCount);
    }
}

std::optional<TickTime> SyncSummary::FirstBreak(const TickTime& limit) const
{
    for (const SyncBound::Step& step : steps)
        if (step.offset > limit || -step.offset > limit) return step.time;
    return std::nullopt;
}

} // namespace Kerfix
