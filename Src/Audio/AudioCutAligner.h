// The audio cut aligner and its audio window.
//
// The window is a stretch of the sequence's audio in sample frames, kept as three running
// streams: the mono signal (channels 0 and 1 summed), its cumulative sum and the cumulative sum
// of the squared samples. The entry for absolute sample frame n (a time divided by the ticks of
// one sample frame) is at n - windowBaseIndex. Each update renders only what is new at the back.
// The cumulative streams are 32-bit sums. Left to grow over the whole sequence they would lose
// the small terms (after ten minutes of speech the running energy is in the millions, where a
// 32-bit step is 0.25, and a frame's energy below half of that no longer counts), so they start
// again from 0 at the window's first entry once the window has moved on by as many frames as it
// holds. Only differences of entries are read; where the sums start changes them only by rounding.
//
// Settings. The searches assume time settings that are positive and small. A configuration
// entry that is negative, not a number or longer than 360000 s is refused (the setting keeps
// its value). AudioChunkMargin is at least the four sample frames by which the fine match may
// move a chunk, and the fine match never moves a chunk's start before its search range, so
// that no chunk overlaps another or leaves the span. What a setting can still do wrong is kept inside the window: a candidate
// position, a lag or a fine-match offset whose reads would leave the window is not considered,
// comparisons shorter than one sample frame are not made, and a chunk without any scored lag
// is not placed (near the start of the timeline the first comparison may not fit).
//
// Sync bound. With "Vel.Fitspan.MaxSyncOffset" set, the offset between the picture's edits
// (the input cut points) and the sound's (SyncBound) stays within it at every time. The chunks
// are then placed in time order, each where the offset before it, at it and after it stays in
// the bound, by the same quiet search and lag correlation, and early enough to leave room
// for chunks that take what the next picture edit will owe. Where the offset would still
// leave the bound at a picture edit, what the sound owes there is spread over chunks across
// the time since its last edit, each in the quietest place of its share (never a loud
// transient where anything quieter is left), the way a time-stretch takes time; only what
// they cannot take goes as one plain short crossfade at the picture edit, so the sound never
// drifts. A chunk is placed only when such a crossfade would still fit after it; AlignCuts
// returns 0xA00F0001 only when even that cannot be made (a
// removal that would reach back before the span or into a chunk already placed, or a bound
// smaller than half a sample frame). Without the key the chunks go where the searches put them.
//
// Not thread-safe apart from Cancel, which any thread may call while AlignCuts runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/circular_buffer.hpp>

#include "Audio/IAudioCutAligner.h"
#include "Audio/SyncBound.h"

namespace Kerfix {

class AudioCutAligner : public IAudioCutAligner {
public:
    // `sampleRate` is one sample frame; `channelCount` the channels of the audio rendered.
    AudioCutAligner(const tessera::FrameRate& sampleRate, std::uint64_t channelCount);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    std::int32_t AlignCuts(const SharedCutList& inputCuts, const AudioRenderFunction& render,
                           const tessera::TickTime& spanStart, const tessera::TickTime& spanEnd,
                           const SharedCutList& outputCuts) override;
    std::int64_t GetMaxSampleFrames() const override;
    void SetProgressCallback(const boost::function<void(float)>& callback) override;
    void Cancel() override;
    void SetProtectedRanges(const std::vector<tessera::TimeRange>& ranges) override;
    std::optional<tessera::TickTime> GetSyncBound() const override { return MaxSyncOffset; }

    virtual hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase> SelfReference();

protected:
    // A chunk placed during one AlignCuts: start and duration.
    using PlacedRange = std::pair<tessera::TickTime, tessera::TickTime>;
    using PlacedRanges = std::list<PlacedRange, hubkit::allocator::STLAllocator<PlacedRange>>;
    using RangeIterator = PlacedRanges::const_iterator;

    // A lag in sample frames and its correlation.
    struct Lag {
        std::int64_t frames = 0;
        float score = 0.0f;
    };

    // State of one AlignCuts.
    struct AlignmentPass {
        CutList& output;
        PlacedRanges placed;
        // The output is sorted once, at the first chunk; after that every chunk goes to its place.
        bool outputSorted = false;
        // With a sync bound: the picture's edits, the last sound edit point and what the
        // sound's edits have taken away so far.
        std::optional<SyncBound> sync;
        tessera::TickTime spanStart;
        tessera::TickTime spanEnd;
        tessera::TickTime frontier;
        tessera::TickTime soundChange;
    };

    // Seconds from the configuration entry `key`, as ticks; a missing or refused entry leaves
    // `setting` unchanged.
    static void ReadTimeSetting(std::string_view key, tessera::TickTime& setting);
    void ReadSettings(const CutList& inputCuts, const tessera::TickTime& spanStart, const tessera::TickTime& spanEnd);

    // The chunks of one input cut point within the sync bound, then the crossfades that keep
    // the bound up to `until`. False when the bound cannot be kept.
    bool AlignCutWithinBound(const CutPoint& cut, const tessera::TickTime& lower, const tessera::TickTime& upper,
                             float progressStart, float progressScale, const tessera::TickTime& until,
                             tessera::TickTime& remaining, AlignmentPass& pass);
    // Whether a chunk at `time` that takes away `change` keeps the bound, and leaves room
    // after it for the crossfade that the next break of the bound would need. When only the
    // room is missing, `earlier` receives the time before which a chunk would leave it.
    bool KeepsBound(const tessera::TickTime& time, const tessera::TickTime& change, const AlignmentPass& pass,
                    bool spread, std::optional<tessera::TickTime>& earlier) const;
    // The time before a break of the bound that taking `owed` there needs: what one crossfade
    // removes (nothing when it inserts), or room for chunks of EditChunkSize with their
    // margins when `spread`.
    tessera::TickTime RoomToTake(const tessera::TickTime& owed, bool spread) const;
    // The earliest edit point of the next chunk after the last one.
    tessera::TickTime FirstEditPoint(bool inserting, const AlignmentPass& pass) const;
    // A chunk whose edit point lies in (earliest, latest], by the quiet search and the lag
    // correlation, clear of the placed chunks.
    bool AlignChunkBetween(const tessera::TickTime& earliest, const tessera::TickTime& latest, bool inserting,
                           const AlignmentPass& pass, CutPoint& candidate);
    // Takes what the sound owes at the picture edit point `at` in chunks spread over the time
    // since the last sound edit, each in the quietest place of its share that meets the audio
    // after it best, as far as they keep the bound.
    void SpreadOverChunks(const tessera::TickTime& at, bool inserting, tessera::TickTime& remaining,
                          AlignmentPass& pass);
    // A crossfade at each picture edit point up to `until` where the offset leaves the bound.
    // False when one cannot be placed.
    bool MendBreaks(const tessera::TickTime& until, bool inserting, tessera::TickTime& remaining, AlignmentPass& pass);

    // Replaces `candidate`, the quietest chunk of a share, by the chunk of the share whose
    // audio meets best (the highest lag correlation), leaving out any far louder than it.
    void MostAlikeInShare(const tessera::TickTime& earliest, const tessera::TickTime& latest, bool inserting,
                          const AlignmentPass& pass, CutPoint& candidate);
    // The input audio that a chunk's crossfade plays: what it takes away or repeats and half
    // the transition on each side.
    std::pair<tessera::TickTime, tessera::TickTime> CrossfadeReach(const CutPoint& cut, bool inserting) const;
    // Whether that audio holds a transient, which the crossfade would play twice or cut into.
    bool FadesOverTransient(const CutPoint& cut, bool inserting) const;
    // Mean energy per sample frame over [from, to) of the window; none where it has no entries.
    std::optional<float> MeanLevel(const tessera::TickTime& from, const tessera::TickTime& to) const;
    // That of what a chunk takes away or repeats.
    std::optional<float> EditLevel(const CutPoint& cut, bool inserting) const;

    // Moves the window to [lower - 0.5 s, upper + 0.5 s] and renders what it does not hold yet.
    void UpdateAudioWindow(const tessera::TickTime& lower, const tessera::TickTime& upper,
                           const AudioRenderFunction& render);

    // One chunk in the search range; the placed ranges [first, last) are the obstacles. Fills
    // `candidate` and returns true when a chunk was found.
    bool AlignChunk(const tessera::TickTime& searchStart, const tessera::TickTime& searchSpan, RangeIterator first,
                    RangeIterator last, bool inserting, CutPoint& candidate);
    // The chunk of one cut point in sliding mode: one second of search range at a time.
    bool SlideChunk(const tessera::TickTime& lower, const tessera::TickTime& upper, float progress,
                    const PlacedRanges& placed, bool inserting, CutPoint& candidate);
    // A candidate's energy is that of the chunk after it when inserting, and of the slice that
    // a removal at it takes away when removing.
    std::optional<tessera::TickTime> FindQuietPosition(const tessera::TickTime& searchStart,
                                                       const tessera::TickTime& searchSpan,
                                                       const tessera::TickTime& chunkLength, RangeIterator first,
                                                       RangeIterator last, bool inserting);
    // For a removal the lags compare the audio that meets once the slice before `position` is gone.
    std::optional<Lag> FindBestLag(const tessera::TickTime& position, bool inserting);
    // Offset in [-4, 3] sample frames, and not below `lowestShift`, at which the signal before
    // the chunk meets the one after it best.
    std::int64_t FineMatch(std::int64_t p, std::int64_t q, std::int64_t lowestShift) const;
    void AddAlignedCut(const CutPoint& cut, bool inserting, AlignmentPass& pass) const;

    // A lag raised to MinTransitionTime, lowered to MaxTransitionTime, at the start of its sample frame.
    tessera::TickTime ClampToTransitionTimes(const tessera::TickTime& lag) const;
    // Whether absolute sample frame n has an entry in the window.
    bool InWindow(std::int64_t n) const;
    // Recomputes both cumulative streams from 0 at the window's first entry.
    void RestartCumulativeStreams();
    // The kernels read the streams as plain arrays: a stream whose entries wrap around the end
    // of its storage is moved back to one piece.
    void KeepContiguous(boost::circular_buffer<float>& stream);

    tessera::FrameRate sampleRate;
    sonika::AudioBuffer audioBuffer;
    boost::circular_buffer<float> cumulativeEnergy;
    boost::circular_buffer<float> cumulativeSum;
    boost::circular_buffer<float> monoSignal;
    tessera::TickTime windowStart;
    tessera::TickTime windowLength;
    std::int64_t windowBaseIndex = 0;
    boost::function<void(float)> progressCallback;
    std::atomic<bool> cancelled{false};
    // Obstacles from the start of every AlignCuts, as placed chunks are.
    PlacedRanges protectedRanges;
    tessera::TickTime EditChunkSize;
    tessera::TickTime EditChunkTolerance;
    tessera::TickTime AudioChunkMargin;
    tessera::TickTime MinTransitionTime;
    tessera::TickTime MaxTransitionTime;
    // Largest offset between picture and sound; none: unbounded.
    std::optional<tessera::TickTime> MaxSyncOffset;
    // Per frame: the sum of the used channels' squared samples, for restarting cumulativeEnergy.
    boost::circular_buffer<float> frameEnergy;
    // Absolute sample frame whose entry the cumulative streams started from 0 at.
    std::int64_t cumulativeOriginIndex = 0;
    // Score of each lag of the current lag range; kept to avoid allocating per chunk.
    std::vector<float> lagScores;
    // The streams' values of the frames just rendered, before they are appended.
    std::vector<float> newFrames;
    // Storage that a stream is moved into by KeepContiguous.
    boost::circular_buffer<float> spareStream;
};

} // namespace Kerfix
