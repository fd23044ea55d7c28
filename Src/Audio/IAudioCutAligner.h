// Turns the optimizer's one-frame cut points into aligned audio cuts: chunks of about
// EditChunkSize placed in quiet stretches where the audio on both sides of the cut is most
// alike, each with a transition length and a similarity score.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/function.hpp>

#include <hubkit.h>
#include <sonika.h>
#include <tessera.h>

#include "CutOptimisation/CutPoint.h"

namespace Kerfix {

// Fills `buffer` with `duration` of the sequence's audio from `start`, at the aligner's rate.
using AudioRenderFunction =
    boost::function<void(const tessera::TickTime& start, const tessera::TickTime& duration, sonika::AudioBuffer& buffer)>;

class IAudioCutAligner : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Kerfix::IAudioCutAligner";
    // Appends the aligned cut points to `outputCuts`, kept sorted by time. Returns 0; without
    // a sync bound, duration that cannot be placed is dropped. With "Vel.Fitspan.MaxSyncOffset"
    // set, returns 0xA00F0001 (the chunks placed so far in `outputCuts`) when the sound cannot
    // keep within it. Calls `render` and the progress callback on the caller's thread.
    virtual std::int32_t AlignCuts(const SharedCutList& inputCuts, const AudioRenderFunction& render,
                                   const tessera::TickTime& spanStart, const tessera::TickTime& spanEnd,
                                   const SharedCutList& outputCuts) = 0;
    // Sample frames in one minute of audio: the largest render request.
    virtual std::int64_t GetMaxSampleFrames() const = 0;
    virtual void SetProgressCallback(const boost::function<void(float)>& callback) = 0;
    // Any thread.
    virtual void Cancel() = 0;
    // Stretches of the span (sequence times) that the following AlignCuts keep every chunk,
    // and the margin chunks keep from each other, away from.
    virtual void SetProtectedRanges(const std::vector<tessera::TimeRange>& ranges) = 0;
    // The sync bound the last AlignCuts held the sound to; none when the key was not set.
    virtual std::optional<tessera::TickTime> GetSyncBound() const = 0;
};

hubkit::classref::InterfaceRef<IAudioCutAligner> CreateAudioCutAligner(const tessera::FrameRate& sampleRate,
                                                                       std::uint64_t channelCount);

} // namespace Kerfix
