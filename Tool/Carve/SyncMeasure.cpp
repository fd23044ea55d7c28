#include "SyncMeasure.h"

#include <algorithm>

namespace KerfixTool {

using tessera::TickTime;

namespace {

// The window viewers accept: sound at most 40 ms early and 60 ms late.
constexpr double kMostEarly = -0.040;
constexpr double kMostLate = 0.060;

// The time a cut takes away: its duration, negative for an insertion.
TickTime Change(const Kerfix::CarveCut& cut)
{
    return cut.Inserts() ? -cut.duration : cut.duration;
}

} // namespace

SyncMeasure::SyncMeasure(const std::vector<Kerfix::CarveCut>& pictureCuts, const std::vector<Kerfix::CarveCut>& soundCuts,
                         const TickTime& start, const tessera::FrameRate& frameRate, std::int64_t frameCount,
                         const tessera::FrameRate& sampleRate)
{
    // Both lists merged into one of signed changes at their edit points: picture +, sound -.
    std::vector<Step> changes;
    for (const Kerfix::CarveCut& cut : pictureCuts) changes.push_back({cut.time.AlignToNearestFrame(sampleRate), Change(cut)});
    for (const Kerfix::CarveCut& cut : soundCuts) changes.push_back({cut.time.AlignToNearestFrame(sampleRate), -Change(cut)});
    std::stable_sort(changes.begin(), changes.end(), [](const Step& a, const Step& b) { return a.time < b.time; });
    TickTime offset;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        offset += changes[i].offset;
        // Edits at one moment count together.
        if (i + 1 < changes.size() && changes[i + 1].time == changes[i].time) continue;
        steps.push_back({changes[i].time, offset});
        worstOffset = std::max({worstOffset, offset, -offset});
    }

    // Each output frame shows the picture of one input time; its offset is how much later the
    // sound of that time is first heard than the picture shows. An insertion holds the picture
    // (and repeats the sound) at its edit point: what lies there comes once on time and then
    // again, so it delays only what comes after its first showing.
    std::vector<Step> soundChanges;
    for (const Kerfix::CarveCut& cut : soundCuts) soundChanges.push_back({cut.time.AlignToNearestFrame(sampleRate), Change(cut)});
    std::stable_sort(soundChanges.begin(), soundChanges.end(), [](const Step& a, const Step& b) { return a.time < b.time; });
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
            const Kerfix::CarveCut& cut = pictureCuts[nextCut];
            const TickTime after = pictureChange + Change(cut);
            const TickTime from = cut.time - (cut.Inserts() ? pictureChange : after);
            if (shown < from) break;
            firstShowing = cut.Inserts() && shown < from + TickTime(1, frameRate);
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
        worstLead = std::min(worstLead, seconds);
        worstLag = std::max(worstLag, seconds);
        sum += seconds;
        if (seconds < kMostEarly || seconds > kMostLate) ++outside;
    }
    if (frameCount > 0) {
        meanOffset = sum / static_cast<double>(frameCount);
        shareOutside = static_cast<double>(outside) / static_cast<double>(frameCount);
    }
}

std::optional<TickTime> SyncMeasure::FirstBreak(const TickTime& bound) const
{
    for (const Step& step : steps)
        if (step.offset > bound || -step.offset > bound) return step.time;
    return std::nullopt;
}

} // namespace KerfixTool
