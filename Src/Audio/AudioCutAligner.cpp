#include "Audio/AudioCutAligner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "Audio/AudioKernels.h"
#include <Kerfix/ResultCodes.h>
#include <Kerfix/TuningKeys.h>

namespace Kerfix {

using tessera::TickTime;

namespace {

constexpr TickTime kHalfSecond = TickTime::FromTicks(127008000000);
constexpr TickTime kOneSecond = TickTime::FromTicks(tessera::kTicksPerSecond);
// 0.2 s as a 32-bit float: a cut point with more than this to place slides its search.
constexpr TickTime kSlidingThreshold = TickTime::FromTicks(50803200757);
// The gap of a chunk that overlaps an obstacle.
constexpr TickTime kOverlapGap = TickTime::FromTicks(-91445760000000000);

// The constructor's settings, and the ones blended in when lengthening by at most 5 %.
constexpr TickTime kEditChunkSize = kEditChunkSizeKey.DefaultTime();
constexpr TickTime kSmallInsertEditChunkSize = TickTime::FromTicks(5080320000); // 0.02 s
constexpr TickTime kEditChunkTolerance = kEditChunkToleranceKey.DefaultTime();
constexpr TickTime kAudioChunkMargin = kAudioChunkMarginKey.DefaultTime();
constexpr TickTime kSmallInsertAudioChunkMargin = TickTime::FromTicks(15240960000); // 0.06 s
constexpr TickTime kMinTransitionTime = kMinTransitionTimeKey.DefaultTime();
constexpr TickTime kSmallInsertMinTransitionTime = TickTime::FromTicks(10160640000); // 0.04 s
constexpr TickTime kMaxTransitionTime = TickTime::FromTicks(91445760000000000); // 360000 s
// Longest time setting accepted from the configuration: sums of settings and times stay far
// from the limits of 64 bits.
constexpr TickTime kLongestTimeSetting = kMaxTransitionTime;

// The fine match moves a chunk by up to this many sample frames, earlier or later.
constexpr std::int64_t kFineMatchReach = 4;

// A forced chunk this many times louder than the quietest that the time left offers holds a
// transient (6 dB).
constexpr float kTransientRatio = 4.0f;

// A transient in a crossfade: a stretch of kTransientLength ten times louder than the audio
// within kTransientContext around the crossfade on average (a beep, a clap; not the start of
// a word).
constexpr TickTime kTransientLength = TickTime::FromTicks(508032000);     // 2 ms
constexpr TickTime kTransientContext = TickTime::FromTicks(25401600000);  // 0.1 s
constexpr float kTransientPeak = 10.0f;

// Places of a share whose chunks are compared for how alike the audio meets.
constexpr double kAlikeTries = 8.0;

// Quiet-search candidates between two looks at the cancel flag.
constexpr std::int64_t kCandidatesPerCancelCheck = 4096;

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor)
{
    std::int64_t q = value / divisor;
    if (value % divisor < 0) --q;
    return q;
}

const float* Entries(const boost::circular_buffer<float>& stream)
{
    return stream.array_one().first;
}

} // namespace

AudioCutAligner::AudioCutAligner(const tessera::FrameRate& sampleRate, std::uint64_t channelCount)
    : sampleRate(sampleRate),
      EditChunkSize(kEditChunkSize),
      EditChunkTolerance(kEditChunkTolerance),
      AudioChunkMargin(kAudioChunkMargin),
      MinTransitionTime(kMinTransitionTime),
      MaxTransitionTime(kMaxTransitionTime)
{
    audioBuffer.Init(channelCount, 1);
}

hubkit::utility::ImmutableString AudioCutAligner::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<AudioCutAligner>();
}

void* AudioCutAligner::QueryInterface(std::string_view qualifiedName)
{
    return hubkit::classref::QueryAmong(qualifiedName, {{"Kerfix::AudioCutAligner", this},
                                                        {"Kerfix::IAudioCutAligner", static_cast<IAudioCutAligner*>(this)}});
}

hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> AudioCutAligner::SelfReference()
{
    return hubkit::classref::SelfRef(*this);
}

hubkit::classref::InterfaceRef<IAudioCutAligner> CreateAudioCutAligner(const tessera::FrameRate& sampleRate,
                                                                       std::uint64_t channelCount)
{
    return hubkit::classref::CreateObjectRef<IAudioCutAligner, AudioCutAligner>(sampleRate, channelCount);
}

std::int64_t AudioCutAligner::GetMaxSampleFrames() const
{
    return 60 * (tessera::kTicksPerSecond / sampleRate.GetTicksPerFrame());
}

void AudioCutAligner::SetProgressCallback(const boost::function<void(float)>& callback)
{
    progressCallback = callback;
}

void AudioCutAligner::Cancel()
{
    cancelled.store(true, std::memory_order_relaxed);
}

void AudioCutAligner::SetProtectedRanges(const std::vector<tessera::TimeRange>& ranges)
{
    protectedRanges.clear();
    for (const tessera::TimeRange& range : ranges)
        if (range.GetDuration() > TickTime()) protectedRanges.emplace_back(range.GetStart(), range.GetDuration());
    protectedRanges.sort();
}

void AudioCutAligner::ReadTimeSetting(std::string_view key, TickTime& setting)
{
    const hubkit::debug::DebugDatabase& database = hubkit::debug::DebugDatabase::Instance();
    if (!database.HasEntry(key)) return;
    const std::string text = database.GetEntry(key);
    const double seconds = std::strtod(text.c_str(), nullptr);
    if (seconds == 0.0) {
        setting = TickTime();
        return;
    }
    const double ticks = seconds * 254016000000.0;
    // Also refuses NaN.
    if (!(ticks >= 0.0 && ticks <= static_cast<double>(kLongestTimeSetting.GetTicks()))) return;
    setting = TickTime::FromTicks(static_cast<std::int64_t>(ticks));
}

void AudioCutAligner::ReadSettings(const CutList& inputCuts, const TickTime& spanStart, const TickTime& spanEnd)
{
    if (!inputCuts.empty() && IsInsertion(inputCuts.front().kind)) {
        // Lengthening by at most 5 % moves to longer chunks, further apart.
        TickTime inserted;
        for (const CutPoint& cut : inputCuts) inserted += cut.duration;
        const double ratio = inserted / (spanEnd - spanStart);
        const double weight = std::isnan(ratio) ? 0.5 : (ratio > 0.05 ? 1.0 : 0.0);
        EditChunkSize = kEditChunkSize * weight + kSmallInsertEditChunkSize * (1.0 - weight);
        EditChunkTolerance = kEditChunkTolerance * weight + kEditChunkTolerance * (1.0 - weight);
        AudioChunkMargin = kAudioChunkMargin * weight + kSmallInsertAudioChunkMargin * (1.0 - weight);
        MinTransitionTime = kMinTransitionTime * weight + kSmallInsertMinTransitionTime * (1.0 - weight);
    } else {
        EditChunkSize = kEditChunkSize;
        EditChunkTolerance = kEditChunkTolerance;
        AudioChunkMargin = kAudioChunkMargin;
        MinTransitionTime = kMinTransitionTime;
    }
    ReadTimeSetting(Kerfix::kEditChunkSizeKey.name, EditChunkSize);
    ReadTimeSetting(Kerfix::kEditChunkToleranceKey.name, EditChunkTolerance);
    ReadTimeSetting(Kerfix::kAudioChunkMarginKey.name, AudioChunkMargin);
    ReadTimeSetting(Kerfix::kMinTransitionTimeKey.name, MinTransitionTime);
    ReadTimeSetting(Kerfix::kMaxTransitionTimeKey.name, MaxTransitionTime);
    MaxSyncOffset.reset();
    TickTime bound = kLongestTimeSetting;
    ReadTimeSetting(Kerfix::kMaxSyncOffsetKey.name, bound);
    if (hubkit::debug::DebugDatabase::Instance().HasEntry(Kerfix::kMaxSyncOffsetKey.name)) MaxSyncOffset = bound;
    // The search keeps a chunk AudioChunkMargin from the chunks placed and from the ends of the
    // span before the fine match moves it: a smaller margin would let it overlap a placed
    // chunk or leave the span.
    AudioChunkMargin = std::max(AudioChunkMargin, TickTime(kFineMatchReach, sampleRate));
}

std::int32_t AudioCutAligner::AlignCuts(const SharedCutList& inputCuts, const AudioRenderFunction& render,
                                        const TickTime& spanStart, const TickTime& spanEnd,
                                        const SharedCutList& outputCuts)
{
    if (!inputCuts) hubkit::config::DoThrowNullPtrException("Kerfix::CutList");
    if (!outputCuts) hubkit::config::DoThrowNullPtrException("Kerfix::CutList");
    const CutList& input = *inputCuts;
    ReadSettings(input, spanStart, spanEnd);
    cancelled.store(false, std::memory_order_relaxed);
    if (input.empty()) return 0;

    AlignmentPass pass{*outputCuts, protectedRanges, false, std::nullopt, {}, {}, {}, {}};
    if (MaxSyncOffset) {
        pass.sync.emplace(input, *MaxSyncOffset, sampleRate);
        pass.spanStart = spanStart;
        pass.spanEnd = spanEnd;
        pass.frontier = spanStart;
    }
    const std::size_t count = input.size();
    // What a cut point leaves unplaced is carried to the next one.
    TickTime remaining;
    for (std::size_t i = 0; i < count; ++i) {
        if (cancelled.load(std::memory_order_relaxed)) return 0;
        const CutPoint& cut = input[i];
        const TickTime lower = i >= 1 ? input[i - 1].time : spanStart + AudioChunkMargin;
        const TickTime upper = i + 2 < count ? input[i + 2].time : spanEnd - AudioChunkMargin;
        while (!pass.placed.empty() && pass.placed.front().first + pass.placed.front().second < lower)
            pass.placed.pop_front();
        UpdateAudioWindow(lower, upper, render);

        remaining += cut.duration;
        const float progressStart = static_cast<float>(i) / static_cast<float>(count);
        const float progressScale = 1.0f / static_cast<float>(count);
        if (pass.sync) {
            // After the last cut point every break of the bound left is mended.
            const TickTime until = i + 1 < count ? cut.time : kLongestTimeSetting;
            if (!AlignCutWithinBound(cut, lower, upper, progressStart, progressScale, until, remaining, pass))
                return static_cast<std::int32_t>(kResultFailure);
            continue;
        }
        TickTime searchSpan = upper - lower;
        const bool sliding = remaining > kSlidingThreshold && searchSpan > kOneSecond;
        if (sliding) searchSpan = kOneSecond;
        const TickTime total = remaining;
        const bool inserting = IsInsertion(cut.kind);
        while (EditChunkSize < remaining) {
            if (cancelled.load(std::memory_order_relaxed)) break;
            const float progress = 1.0f - static_cast<float>(remaining / total);
            CutPoint candidate;
            const bool found =
                sliding ? SlideChunk(lower, upper, progress, pass.placed, inserting, candidate)
                        : AlignChunk(lower, searchSpan, pass.placed.begin(), pass.placed.end(), inserting, candidate);
            if (!found) break;
            AddAlignedCut(candidate, inserting, pass);
            remaining -= candidate.duration;
            if (progressCallback)
                progressCallback((static_cast<float>(i) + progress) / static_cast<float>(count));
        }
    }
    return 0;
}

bool AudioCutAligner::AlignCutWithinBound(const CutPoint& cut, const TickTime& lower, const TickTime& upper,
                                          float progressStart, float progressScale, const TickTime& until,
                                          TickTime& remaining, AlignmentPass& pass)
{
    const SyncBound& sync = *pass.sync;
    const bool inserting = IsInsertion(cut.kind);
    const TickTime chunkLength = EditChunkSize + EditChunkTolerance;
    // The longest chunk the lag search can give, as the time it takes away.
    const TickTime longest = inserting ? -chunkLength : chunkLength;
    const TickTime total = remaining;
    // Set when a chunk left no room for the crossfade after it: the next try ends earlier.
    std::optional<TickTime> ceiling;
    while (EditChunkSize < remaining) {
        if (cancelled.load(std::memory_order_relaxed)) return true;
        const float progress = 1.0f - static_cast<float>(remaining / total);
        // The chunk's edit point: after the last one, not past where the offset leaves the
        // bound without it, and not before the offset allows the longest chunk.
        const std::optional<TickTime> held = sync.FirstHeld(pass.frontier, pass.soundChange + longest);
        if (!held) break;
        const std::optional<TickTime> breaks = sync.FirstBreak(pass.frontier, pass.soundChange);
        TickTime latest = breaks ? std::min(*breaks, upper) : upper;
        if (ceiling) latest = std::min(latest, *ceiling);
        CutPoint candidate;
        if (!AlignChunkBetween(std::max({*held, lower, FirstEditPoint(inserting, pass)}), latest, inserting, pass,
                               candidate))
            break;
        // A chunk whose crossfade would play a beep or a clap twice is not taken: the next try
        // ends before the crossfade would begin.
        if (FadesOverTransient(candidate, inserting)) {
            ceiling = CrossfadeReach(candidate, inserting).first;
            continue;
        }
        const TickTime change = inserting ? -candidate.duration : candidate.duration;
        if (!KeepsBound(candidate.time, change, pass, true, ceiling)) {
            if (ceiling) continue;
            break;
        }
        ceiling.reset();
        AddAlignedCut(candidate, inserting, pass);
        pass.frontier = candidate.time;
        pass.soundChange += change;
        remaining -= candidate.duration;
        if (progressCallback) progressCallback(progressStart + progress * progressScale);
    }
    return MendBreaks(until, inserting, remaining, pass);
}

TickTime AudioCutAligner::FirstEditPoint(bool inserting, const AlignmentPass& pass) const
{
    // What a removal takes away lies AudioChunkMargin after the last edit point: chunks placed
    // before the search range are no longer obstacles of the quiet search.
    return pass.frontier + AudioChunkMargin + (inserting ? TickTime() : EditChunkSize + EditChunkTolerance);
}

bool AudioCutAligner::AlignChunkBetween(const TickTime& earliest, const TickTime& latest, bool inserting,
                                        const AlignmentPass& pass, CutPoint& candidate)
{
    const std::int64_t ticks = sampleRate.GetTicksPerFrame();
    const std::int64_t chunkFrames = (EditChunkSize + EditChunkTolerance).GetTicks() / ticks;
    const std::int64_t first = earliest.GetTicks() / ticks + 1;
    // The fine match may move the chunk up to kFineMatchReach - 1 frames later.
    const std::int64_t last = latest.GetTicks() / ticks - (kFineMatchReach - 1);
    if (first > last) return false;
    // The quiet search's candidates run over [s + l, s + n) when removing and [s, s + n - l)
    // when inserting (l the chunk's length).
    const std::int64_t s = inserting ? first : first - chunkFrames;
    const std::int64_t n = last + 1 - s + (inserting ? chunkFrames : 0);
    return AlignChunk(TickTime(s, sampleRate), TickTime(n, sampleRate), pass.placed.begin(), pass.placed.end(),
                      inserting, candidate);
}

TickTime AudioCutAligner::RoomToTake(const TickTime& owed, bool spread) const
{
    // A crossfade that inserts repeats the audio from its edit point on and needs no time before it.
    const bool insertion = owed < TickTime();
    if (!spread || EditChunkSize <= TickTime()) return insertion ? TickTime() : owed;
    // Two chunks' room more than the chunks take, so that the last of them still has a choice
    // of places and need not take a click just before the picture's edit.
    const double chunks = std::ceil((insertion ? -owed : owed) / EditChunkSize) + 2.0;
    return (EditChunkSize + EditChunkTolerance + AudioChunkMargin) * chunks;
}

bool AudioCutAligner::KeepsBound(const TickTime& time, const TickTime& change, const AlignmentPass& pass, bool spread,
                                 std::optional<TickTime>& earlier) const
{
    earlier.reset();
    const SyncBound& sync = *pass.sync;
    if (time < pass.frontier) return false;
    // What an inserted chunk repeats must lie in the span.
    if (change < TickTime() && pass.spanEnd < time - change) return false;
    const std::optional<TickTime> breaks = sync.FirstBreak(pass.frontier, pass.soundChange);
    if (breaks && time > *breaks) return false;
    const TickTime soundChange = pass.soundChange + change;
    if (!sync.Holds(time, soundChange)) return false;
    // The crossfade that would mend the next break takes away the slice before it, which
    // must not reach back past this chunk.
    const std::optional<TickTime> next = sync.FirstBreak(time, soundChange);
    if (!next) return true;
    const TickTime owed = sync.PictureChange(*next) - soundChange;
    const TickTime room = RoomToTake(owed, spread);
    if (owed > TickTime()) {
        if (*next - room >= time) return true;
        earlier = *next - room;
        return false;
    }
    // The crossfade that would mend it by inserting repeats the audio from its edit point on,
    // which must not lie inside what an inserted chunk repeats; each try ends earlier.
    const TickTime chunkEnd = change < TickTime() ? time - change : time;
    if (*next - room >= chunkEnd) return true;
    earlier = std::min(*next - room + change, time - TickTime(1, sampleRate));
    return false;
}

bool AudioCutAligner::MendBreaks(const TickTime& until, bool inserting, TickTime& remaining, AlignmentPass& pass)
{
    const SyncBound& sync = *pass.sync;
    for (;;) {
        const std::optional<TickTime> breaks = sync.FirstBreak(pass.frontier, pass.soundChange);
        if (!breaks || *breaks > until) return true;
        const TickTime at = sync.OnSampleGrid(*breaks);
        SpreadOverChunks(at, inserting, remaining, pass);
        if (sync.Holds(at, pass.soundChange)) continue;
        const TickTime owed = (sync.PictureChange(at) - pass.soundChange).AlignToNearestFrame(sampleRate);
        // A removal takes away the slice that ends at its edit point.
        if (owed > TickTime() && at - owed < pass.frontier) return false;
        if (owed == TickTime()) return false;
        const bool insertion = owed < TickTime();
        // What the crossfade repeats or takes away must lie in the span, free of chunks and
        // protected ranges.
        const TickTime from = insertion ? at : at - owed;
        const TickTime length = insertion ? -owed : owed;
        if (from < pass.spanStart || pass.spanEnd < from + length) return false;
        if (std::any_of(pass.placed.begin(), pass.placed.end(), [&](const PlacedRange& range) {
                return range.first < from + length && from < range.first + range.second;
            }))
            return false;
        CutPoint crossfade;
        crossfade.kind = insertion ? InsertWithTransition : RemoveWithTransition;
        crossfade.transitionDuration = ClampToTransitionTimes(TickTime());
        crossfade.index = at.GetTicks() / sampleRate.GetTicksPerFrame();
        crossfade.time = at;
        crossfade.action = 0.0f;
        crossfade.duration = length;
        // Nothing is known of how alike the two sides are: an equal-power crossfade.
        crossfade.score = 0.0f;
        AddAlignedCut(crossfade, insertion, pass);
        pass.frontier = at;
        pass.soundChange += owed;
        remaining -= insertion == inserting ? crossfade.duration : -crossfade.duration;
        if (!sync.Holds(at, pass.soundChange)) return false;
    }
}

void AudioCutAligner::SpreadOverChunks(const TickTime& at, bool inserting, TickTime& remaining, AlignmentPass& pass)
{
    const SyncBound& sync = *pass.sync;
    const TickTime chunkLength = EditChunkSize + EditChunkTolerance;
    // Where the share of a chunk begins; a share that gives no chunk passes its time on.
    TickTime shareStart;
    // Only what the bound needs is forced; the chunks of the next cut point take the rest
    // where it is quietest.
    while (!cancelled.load(std::memory_order_relaxed) && !sync.Holds(at, pass.soundChange)) {
        const TickTime owed = sync.PictureChange(at) - pass.soundChange;
        const bool insertion = owed < TickTime();
        const TickTime length = insertion ? -owed : owed;
        if (!(EditChunkSize < length)) return;
        // Each chunk is sought in an equal share of the time left before the edit point, so
        // that the chunks spread over it as far apart as they can.
        const TickTime earliest = std::max(FirstEditPoint(insertion, pass), shareStart);
        const TickTime latest = insertion ? at - chunkLength : at;
        if (latest <= earliest) return;
        const double chunksLeft = std::ceil(length / EditChunkSize);
        shareStart = std::max(earliest + (latest - earliest) * (1.0 / chunksLeft), earliest + chunkLength);
        CutPoint candidate;
        if (!AlignChunkBetween(earliest, std::min(shareStart, latest), insertion, pass, candidate)) continue;
        MostAlikeInShare(earliest, std::min(shareStart, latest), insertion, pass, candidate);
        std::optional<TickTime> earlier;
        const auto keepsBound = [&](const CutPoint& chunk) {
            return KeepsBound(chunk.time, insertion ? -chunk.duration : chunk.duration, pass, false, earlier);
        };
        // The quietest place of a share that is far louder than the quietest of the time left
        // (as far as it leaves room for the chunks after it) holds a transient (a clap, a
        // plosive, a beep): the chunk goes there instead.
        const TickTime reserved = RoomToTake(insertion ? owed + EditChunkSize : owed - EditChunkSize, true);
        CutPoint quietest;
        if (AlignChunkBetween(earliest, latest - reserved, insertion, pass, quietest) && keepsBound(quietest)) {
            const std::optional<float> shareLevel = EditLevel(candidate, insertion);
            const std::optional<float> roomLevel = EditLevel(quietest, insertion);
            if (shareLevel && roomLevel && *shareLevel > kTransientRatio * *roomLevel) candidate = quietest;
        }
        if (FadesOverTransient(candidate, insertion) || !keepsBound(candidate)) continue;
        AddAlignedCut(candidate, insertion, pass);
        pass.frontier = candidate.time;
        pass.soundChange += insertion ? -candidate.duration : candidate.duration;
        remaining -= insertion == inserting ? candidate.duration : -candidate.duration;
    }
}

void AudioCutAligner::MostAlikeInShare(const TickTime& earliest, const TickTime& latest, bool inserting,
                                       const AlignmentPass& pass, CutPoint& candidate)
{
    const std::optional<float> quietLevel = EditLevel(candidate, inserting);
    if (!quietLevel) return;
    // Every 5 ms, at most kAlikeTries places a share: the lag search is the costly part.
    const TickTime step = std::max(TickTime::FromSeconds(0.005), (latest - earliest) * (1.0 / kAlikeTries));
    for (TickTime from = earliest; from < latest; from += step) {
        CutPoint other;
        if (!AlignChunkBetween(from, std::min(from + step, latest), inserting, pass, other)) continue;
        const std::optional<float> level = EditLevel(other, inserting);
        if (level && *level <= kTransientRatio * *quietLevel && other.score > candidate.score) candidate = other;
    }
}

std::pair<TickTime, TickTime> AudioCutAligner::CrossfadeReach(const CutPoint& cut, bool inserting) const
{
    // The crossfade, centred on the join, plays half its length of the audio on each side of
    // what the chunk takes away or repeats.
    const TickTime half = cut.transitionDuration * 0.5;
    const TickTime from = inserting ? cut.time : cut.time - cut.duration;
    const TickTime to = inserting ? cut.time + cut.duration : cut.time;
    return {from - half, to + half};
}

bool AudioCutAligner::FadesOverTransient(const CutPoint& cut, bool inserting) const
{
    const auto [from, to] = CrossfadeReach(cut, inserting);
    const std::optional<float> around = MeanLevel(from - kTransientContext, to + kTransientContext);
    if (!around) return false;
    // Whole stretches overlapping by half, from one that ends where the reach begins: a
    // transient that the reach only grazes is still found whole.
    for (TickTime t = from - kTransientLength; t < to; t += kTransientLength * 0.5) {
        const std::optional<float> level = MeanLevel(t, t + kTransientLength);
        if (level && *level > kTransientPeak * *around) return true;
    }
    return false;
}

std::optional<float> AudioCutAligner::MeanLevel(const TickTime& from, const TickTime& to) const
{
    const std::int64_t ticks = sampleRate.GetTicksPerFrame();
    const std::int64_t a = from.GetTicks() / ticks;
    const std::int64_t b = to.GetTicks() / ticks;
    if (b <= a || !InWindow(a) || !InWindow(b)) return std::nullopt;
    const float energy = cumulativeEnergy[static_cast<std::size_t>(b - windowBaseIndex)] -
                         cumulativeEnergy[static_cast<std::size_t>(a - windowBaseIndex)];
    return energy / static_cast<float>(b - a);
}

std::optional<float> AudioCutAligner::EditLevel(const CutPoint& cut, bool inserting) const
{
    return inserting ? MeanLevel(cut.time, cut.time + cut.duration) : MeanLevel(cut.time - cut.duration, cut.time);
}

bool AudioCutAligner::SlideChunk(const TickTime& lower, const TickTime& upper, float progress,
                                 const PlacedRanges& placed, bool inserting, CutPoint& candidate)
{
    TickTime searchStart = lower + ((upper - kOneSecond) - lower) * static_cast<double>(progress);
    for (;;) {
        // The obstacles run from the first range that reaches into the search range (with the
        // margin) to the first that starts beyond it, that one included.
        RangeIterator first = std::find_if(placed.begin(), placed.end(), [&](const PlacedRange& range) {
            return range.first + range.second > searchStart - AudioChunkMargin;
        });
        RangeIterator last = placed.end();
        RangeIterator follower = placed.end();
        const TickTime searchEnd = searchStart + kOneSecond + AudioChunkMargin;
        for (RangeIterator it = first; it != placed.end(); ++it) {
            if (it->first > searchEnd) {
                last = std::next(it);
                follower = last;
                break;
            }
        }
        if (AlignChunk(searchStart, kOneSecond, first, last, inserting, candidate)) return true;
        searchStart = follower == placed.end() ? searchStart + kHalfSecond
                                               : follower->first + follower->second + AudioChunkMargin;
        if (!(searchStart + kOneSecond < upper)) return false;
    }
}

void AudioCutAligner::UpdateAudioWindow(const TickTime& lower, const TickTime& upper, const AudioRenderFunction& render)
{
    const std::int64_t ticks = sampleRate.GetTicksPerFrame();
    const TickTime start = std::max(lower - kHalfSecond, TickTime());
    // Bounds that cross (a margin that leaves no room between the cut points) give an empty window.
    const TickTime end = std::max(upper + kHalfSecond, start);
    const std::int64_t startIndex = start.GetTicks() / ticks;
    const std::int64_t endIndex = FloorDivide(end.GetTicks(), ticks);

    // Frames are counted by absolute index, not by time differences, so the entry of frame n
    // stays at n - windowBaseIndex wherever the bounds fall between samples.
    std::int64_t bufferedEndIndex = windowBaseIndex + static_cast<std::int64_t>(monoSignal.size());
    if (startIndex < windowBaseIndex) {
        // The window moved back: what it holds does not start where the new one does.
        cumulativeEnergy.clear();
        cumulativeSum.clear();
        monoSignal.clear();
        frameEnergy.clear();
        bufferedEndIndex = startIndex;
    } else {
        const std::size_t drop =
            static_cast<std::size_t>(std::min<std::int64_t>(startIndex - windowBaseIndex, monoSignal.size()));
        cumulativeEnergy.erase_begin(drop);
        cumulativeSum.erase_begin(drop);
        monoSignal.erase_begin(drop);
        frameEnergy.erase_begin(drop);
    }
    windowBaseIndex = startIndex;
    if (monoSignal.empty())
        cumulativeOriginIndex = startIndex;
    else if (windowBaseIndex - cumulativeOriginIndex >= static_cast<std::int64_t>(monoSignal.size()))
        RestartCumulativeStreams();

    if (bufferedEndIndex < endIndex && !cancelled.load(std::memory_order_relaxed)) {
        // When the new range starts after the buffered audio ends, all of it was dropped above
        // and the cumulative streams start again from 0.
        const std::int64_t renderStartIndex = std::max(bufferedEndIndex, startIndex);
        const std::int64_t frames = endIndex - renderStartIndex;
        const std::size_t windowFrames = static_cast<std::size_t>(endIndex - startIndex);
        if (monoSignal.capacity() < windowFrames) {
            // Room for the window and as much again, at least ten seconds, so that the streams
            // seldom wrap and keeping them contiguous for the kernels stays cheap.
            const std::size_t headroom = std::max(windowFrames, static_cast<std::size_t>(10 * tessera::kTicksPerSecond / ticks));
            for (boost::circular_buffer<float>* stream : {&cumulativeEnergy, &cumulativeSum, &monoSignal, &frameEnergy})
                stream->set_capacity(windowFrames + headroom);
        }
        if (audioBuffer.GetCapacity() < frames)
            audioBuffer.Init(audioBuffer.GetNumChannels(), static_cast<std::uint32_t>(frames));
        const TickTime renderStart(renderStartIndex, sampleRate);
        render(renderStart, end - renderStart, audioBuffer);

        // Channels 0 and 1 only, each unless it is silent.
        const float* used[2] = {nullptr, nullptr};
        std::size_t usedCount = 0;
        const std::uint64_t channels = std::min<std::uint64_t>(audioBuffer.GetNumChannels(), 2);
        for (std::uint64_t channel = 0; channel < channels; ++channel)
            if (!audioBuffer.IsChannelSilent(channel)) used[usedCount++] = audioBuffer.GetChannelData(channel);
        // Never more than was asked for: the entries must keep matching their frames.
        const std::size_t rendered =
            static_cast<std::size_t>(std::min<std::int64_t>(audioBuffer.GetNumSampleFrames(), frames));
        newFrames.resize(4 * rendered);
        float* mono = newFrames.data();
        float* energies = mono + rendered;
        float* sums = energies + rendered;
        float* cumulative = sums + rendered;
        MixFrames(used[0], used[1], rendered, mono, energies);
        float sum = cumulativeSum.empty() ? 0.0f : cumulativeSum.back();
        float energy = cumulativeEnergy.empty() ? 0.0f : cumulativeEnergy.back();
        RunningSums(mono, energies, rendered, sum, energy, sums, cumulative);
        monoSignal.insert(monoSignal.end(), mono, mono + rendered);
        frameEnergy.insert(frameEnergy.end(), energies, energies + rendered);
        cumulativeSum.insert(cumulativeSum.end(), sums, sums + rendered);
        cumulativeEnergy.insert(cumulativeEnergy.end(), cumulative, cumulative + rendered);
        for (boost::circular_buffer<float>* stream : {&cumulativeEnergy, &cumulativeSum, &monoSignal, &frameEnergy})
            KeepContiguous(*stream);
    }
    windowStart = start;
    windowLength = end - start;
}

void AudioCutAligner::KeepContiguous(boost::circular_buffer<float>& stream)
{
    if (stream.is_linearized()) return;
    // Copied in two runs to the start of the spare storage (cheaper than rotating in place),
    // which then takes the stream's place; the stream's storage becomes the spare.
    const auto first = stream.array_one();
    const auto second = stream.array_two();
    spareStream.assign(stream.capacity(), first.first, first.first + first.second);
    spareStream.insert(spareStream.end(), second.first, second.first + second.second);
    stream.swap(spareStream);
}

void AudioCutAligner::RestartCumulativeStreams()
{
    float sum = 0.0f;
    float energy = 0.0f;
    RunningSums(Entries(monoSignal), Entries(frameEnergy), monoSignal.size(), sum, energy,
                cumulativeSum.array_one().first, cumulativeEnergy.array_one().first);
    cumulativeOriginIndex = windowBaseIndex;
}

bool AudioCutAligner::InWindow(std::int64_t n) const
{
    return n >= windowBaseIndex && n - windowBaseIndex < static_cast<std::int64_t>(monoSignal.size());
}

TickTime AudioCutAligner::ClampToTransitionTimes(const TickTime& lag) const
{
    TickTime t = lag;
    if (t < MinTransitionTime) t = MinTransitionTime;
    if (t > MaxTransitionTime) t = MaxTransitionTime;
    return t.AlignToFrame(sampleRate);
}

bool AudioCutAligner::AlignChunk(const TickTime& searchStart, const TickTime& searchSpan, RangeIterator first,
                                 RangeIterator last, bool inserting, CutPoint& candidate)
{
    if (EditChunkSize <= TickTime()) return false;
    const TickTime chunkLength = EditChunkSize + EditChunkTolerance;
    const std::optional<TickTime> position =
        FindQuietPosition(searchStart, searchSpan, chunkLength, first, last, inserting);
    if (!position) return false;
    const std::optional<Lag> lag = FindBestLag(*position, inserting);
    if (!lag) return false;

    const std::int64_t ticks = sampleRate.GetTicksPerFrame();
    const std::int64_t p = position->GetTicks() / ticks;
    const std::int64_t q = lag->frames;
    // The chunks of earlier cut points that end before the search range were no obstacles of
    // the search: the shift must not move the chunk's start before the range into one of them.
    const std::int64_t lowestShift = searchStart.GetTicks() / ticks - (inserting ? p : p - q);
    const TickTime chunkPosition =
        TickTime(p + FineMatch(p, q, lowestShift), sampleRate).AlignToNearestFrame(sampleRate);
    const TickTime lagTime = TickTime(q, sampleRate).AlignToNearestFrame(sampleRate);
    if (lagTime <= TickTime()) return false;

    candidate.kind = inserting ? InsertWithTransition : RemoveWithTransition;
    candidate.transitionDuration = ClampToTransitionTimes(lagTime);
    candidate.index = chunkPosition.GetTicks() / ticks;
    candidate.time = chunkPosition;
    candidate.action = 0.0f;
    candidate.duration = lagTime;
    candidate.score = lag->score;
    return true;
}

std::int64_t AudioCutAligner::FineMatch(std::int64_t p, std::int64_t q, std::int64_t lowestShift) const
{
    std::int64_t best = 0;
    float bestDifference = std::numeric_limits<float>::max();
    for (std::int64_t k = std::max(-kFineMatchReach, lowestShift); k < kFineMatchReach; ++k) {
        const std::int64_t before = p - q + k;
        const std::int64_t after = p + k;
        if (before < 0 || !InWindow(before) || !InWindow(after)) continue;
        const float difference = std::fabs(monoSignal[static_cast<std::size_t>(before - windowBaseIndex)] -
                                           monoSignal[static_cast<std::size_t>(after - windowBaseIndex)]);
        if (difference < bestDifference) {
            bestDifference = difference;
            best = k;
        }
    }
    return best;
}

std::optional<TickTime> AudioCutAligner::FindQuietPosition(const TickTime& searchStart, const TickTime& searchSpan,
                                                           const TickTime& chunkLength, RangeIterator first,
                                                           RangeIterator last, bool inserting)
{
    const std::int64_t ticks = sampleRate.GetTicksPerFrame();
    const std::int64_t s = searchStart.GetTicks() / ticks;
    const std::int64_t n = searchSpan.GetTicks() / ticks;
    const std::int64_t l = chunkLength.GetTicks() / ticks;
    const std::int64_t candidatesEnd = s + n - (inserting ? l : 0);
    // The chunk is [t + chunkStart, t + chunkEnd) for a candidate at time t.
    const TickTime chunkStart = inserting ? TickTime() : -chunkLength;
    const TickTime chunkEnd = inserting ? chunkLength : TickTime();
    // The energy of a candidate c is read from entries c + energyFrom and c + energyFrom + l:
    // the chunk after c when inserting, the slice that a removal at c takes away otherwise.
    // Candidates whose reads would leave the window are not considered.
    const std::int64_t energyFrom = inserting ? 0 : -(l + 1);
    const std::int64_t windowFrames = static_cast<std::int64_t>(cumulativeEnergy.size());
    const std::int64_t firstReadable = windowBaseIndex - energyFrom;
    const std::int64_t lastReadable = windowBaseIndex + windowFrames - 1 - l - energyFrom;
    const float* energies = Entries(cumulativeEnergy);

    float bestEnergy = std::numeric_limits<float>::infinity();
    std::size_t bestIndex = 0;
    bool found = false;
    std::int64_t c = s + (inserting ? 0 : l);
    while (c < candidatesEnd) {
        if (cancelled.load(std::memory_order_relaxed)) break;
        // Test the obstacles in order; a conflict moves t past the obstacle and the ones after
        // it are tested against the moved t.
        TickTime t(c, sampleRate);
        bool rejected = false;
        for (RangeIterator it = first; it != last; ++it) {
            const TickTime obstacleEnd = it->first + it->second;
            const TickTime lo = t + chunkStart;
            const TickTime hi = t + chunkEnd;
            const TickTime gap = it->first >= hi ? it->first - hi : (lo >= obstacleEnd ? lo - obstacleEnd : kOverlapGap);
            if (gap < AudioChunkMargin) {
                rejected = true;
                t = obstacleEnd - chunkStart + AudioChunkMargin;
            }
        }
        if (rejected) {
            c = t.GetTicks() / ticks + 1;
            continue;
        }
        // Every candidate up to the first that some obstacle rejects is accepted alike: a
        // candidate at t conflicts with an obstacle exactly when start - margin - chunkEnd < t <
        // end + margin - chunkStart.
        std::int64_t runEnd = candidatesEnd;
        for (RangeIterator it = first; it != last; ++it) {
            const TickTime conflictFrom = it->first - AudioChunkMargin - chunkEnd;
            const TickTime conflictTo = it->first + it->second + AudioChunkMargin - chunkStart;
            const std::int64_t firstConflict = std::max(c + 1, FloorDivide(conflictFrom.GetTicks(), ticks) + 1);
            if (TickTime(firstConflict, sampleRate) < conflictTo) runEnd = std::min(runEnd, firstConflict);
        }
        const std::int64_t from = std::max(c, firstReadable);
        const std::int64_t to = std::min(runEnd, lastReadable + 1);
        for (std::int64_t block = from; block < to; block += kCandidatesPerCancelCheck) {
            if (block != from && cancelled.load(std::memory_order_relaxed)) break;
            const std::int64_t blockEnd = std::min(to, block + kCandidatesPerCancelCheck);
            std::size_t index = 0;
            if (FindLeastEnergy(energies, static_cast<std::size_t>(block + energyFrom - windowBaseIndex),
                                static_cast<std::size_t>(blockEnd - block), static_cast<std::size_t>(l), bestEnergy,
                                index)) {
                bestIndex = index - static_cast<std::size_t>(energyFrom);
                found = true;
            }
        }
        c = runEnd;
    }
    if (!found) return std::nullopt;
    return TickTime(static_cast<std::int64_t>(bestIndex) + windowBaseIndex, sampleRate);
}

std::optional<AudioCutAligner::Lag> AudioCutAligner::FindBestLag(const TickTime& position, bool inserting)
{
    const std::int64_t ticks = sampleRate.GetTicksPerFrame();
    const std::int64_t c = EditChunkSize.GetTicks() / ticks;
    std::int64_t w = EditChunkTolerance.GetTicks() / ticks;
    const std::int64_t p = position.GetTicks() / ticks;
    if (static_cast<float>(w) >= 0.9f * static_cast<float>(c))
        w = static_cast<std::int64_t>(0.9f * static_cast<float>(c));
    const std::int64_t lo = c > w ? c - w : 0;
    const std::int64_t hi = c + w;
    if (hi <= lo) return std::nullopt;

    // Slots of lags that are not scored keep -100, below any correlation.
    lagScores.assign(static_cast<std::size_t>(hi - lo), -100.0f);
    const float* mono = Entries(monoSignal);
    const float* sums = Entries(cumulativeSum);
    const std::int64_t rp = p - windowBaseIndex;
    const std::int64_t lastEntry = static_cast<std::int64_t>(monoSignal.size()) - 1;
    const auto comparisonLength = [&](std::int64_t d) {
        return ClampToTransitionTimes(TickTime(d, sampleRate)).GetTicks() / ticks;
    };
    std::int64_t d = lo;
    while (d < hi) {
        const std::int64_t length = comparisonLength(d);
        if (length > p) break;
        const std::int64_t h = length / 2;
        if (!inserting) {
            // A removal joins the audio before p - d to the audio from p on. The stretch at p
            // goes first (the score is the same either way round), so the lags sharing one
            // comparison length are scored together, from the earliest stretch, then put back
            // in the order of d. The reads reach back to p - d - h: the first lag that leaves
            // the window ends the search.
            if (rp - d - h < 0 || rp + h > lastEntry) break;
            if (length < 1) {
                ++d;
                continue;
            }
            std::int64_t runEnd = d + 1;
            while (runEnd < hi && comparisonLength(runEnd) == length && rp - runEnd - h >= 0) ++runEnd;
            float* const scores = lagScores.data() + (d - lo);
            CorrelateLags(mono, sums, static_cast<std::size_t>(rp), -(runEnd - 1), static_cast<std::size_t>(runEnd - d),
                          static_cast<std::size_t>(length), scores);
            std::reverse(scores, scores + (runEnd - d));
            d = runEnd;
            continue;
        }
        // The reads reach from p - h to p + d + h and only grow with d: the first lag that
        // leaves the window ends the search.
        if (rp - h < 0 || rp + d + h > lastEntry) break;
        if (length < 1) {
            ++d;
            continue;
        }
        // Lags sharing one comparison length are scored together.
        std::int64_t runEnd = d + 1;
        while (runEnd < hi && comparisonLength(runEnd) == length && rp + runEnd + h <= lastEntry) ++runEnd;
        CorrelateLags(mono, sums, static_cast<std::size_t>(rp), static_cast<std::size_t>(d),
                      static_cast<std::size_t>(runEnd - d), static_cast<std::size_t>(length),
                      lagScores.data() + (d - lo));
        d = runEnd;
    }

    // The first of the largest scores; nothing scored, nothing found.
    std::optional<Lag> best;
    float bestScore = -100.0f;
    for (std::size_t i = 0; i < lagScores.size(); ++i) {
        if (lagScores[i] > bestScore) {
            bestScore = lagScores[i];
            best = Lag{lo + static_cast<std::int64_t>(i), bestScore};
        }
    }
    return best;
}

void AudioCutAligner::AddAlignedCut(const CutPoint& cut, bool inserting, AlignmentPass& pass) const
{
    const auto byTime = [](const CutPoint& a, const CutPoint& b) { return a.time < b.time; };
    CutList& output = pass.output;
    if (!pass.outputSorted) {
        if (!std::is_sorted(output.begin(), output.end(), byTime)) std::sort(output.begin(), output.end(), byTime);
        pass.outputSorted = true;
    }
    // Chunks land near the end of what is placed so far: inserting in place keeps the work per
    // chunk small where sorting again would grow with the list.
    output.insert(std::upper_bound(output.begin(), output.end(), cut, byTime), cut);

    const PlacedRange range{inserting ? cut.time : cut.time - cut.duration, cut.duration};
    auto at = pass.placed.end();
    while (at != pass.placed.begin() && range < *std::prev(at)) --at;
    pass.placed.insert(at, range);
}

} // namespace Kerfix
