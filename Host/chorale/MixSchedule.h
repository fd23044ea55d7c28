// What a track mix generator renders from: for every track of an audio track group, the
// sample frames where one clip plays alone and those where a transition crossfades two.
//
// Times become sample frames of the sequence's rate: frame n (time n × ticks per frame)
// belongs to an item when start <= n × ticks < end. A clip's sample at frame n is its source's
// frame n + floor((in-point - start) / ticks per frame). Within a transition the clip ending at
// its cut (outgoing) and the one starting there (incoming) are both read, past their ends as
// far as their sources reach, and mixed with the transition's gains at
// position = (time - transition start) / transition duration.
//
// Channels: a mono source feeds every channel of the mix; a mono mix takes the mean of a
// source's channels; otherwise channel c of the mix takes channel c of the source, when it has one.
//
// The tracks are read once, when the schedule is made; edits made later are not seen. Not
// thread-safe: one thread renders at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <chorale.h>
#include <sonika.h>
#include <spindle.h>

#include "media/IAudioSource.h"

namespace chorale {

class MixSchedule {
public:
    // `blockFrames` (at least 1) bounds how many frames one source read covers.
    MixSchedule(const spindle::ITrackGroup& group, const tessera::FrameRate& sampleRate, std::uint32_t blockFrames);

    // Fills the buffer's GetNumSampleFrames() frames from absolute sample frame `firstFrame`
    // with the sum of the tracks, in track order. A channel nothing played into is marked silent.
    void Render(std::int64_t firstFrame, sonika::AudioBuffer& buffer);

private:
    struct Clip {
        tessera::TickTime start;
        tessera::TickTime end;
        std::int64_t firstFrame = 0;
        std::int64_t endFrame = 0;
        // Source frame minus sequence frame.
        std::int64_t sourceOffset = 0;
        std::shared_ptr<media::IAudioSource> source;
    };
    struct Crossfade {
        tessera::TickTime start;
        tessera::TickTime duration;
        std::int64_t firstFrame = 0;
        std::int64_t endFrame = 0;
        // Indices into the track's clips; -1 when no clip plays on that side.
        std::int64_t outgoing = -1;
        std::int64_t incoming = -1;
        InterfaceRef<IAudioTransition> transition;
    };
    // Frames [firstFrame, endFrame) where one clip plays, or one crossfade (the other index -1).
    struct Segment {
        std::int64_t firstFrame = 0;
        std::int64_t endFrame = 0;
        std::int64_t clip = -1;
        std::int64_t crossfade = -1;
    };
    struct Track {
        std::vector<Clip> clips;
        std::vector<Crossfade> crossfades;
        std::vector<Segment> segments;
    };
    // A block of one clip's source, read into scratch.
    struct SourceBlock {
        std::vector<float> samples;
        std::vector<float*> channels;
        std::vector<float> mixdown;
    };

    void ReadTrack(const spindle::IClipTrack& clipTrack);
    void RenderTrack(const Track& track, std::int64_t first, std::int64_t count);
    // Reads `count` frames of `clip` from sequence frame `first` into `block`; the mix
    // channels' samples then come from Mapped.
    void ReadClip(const Clip& clip, std::int64_t first, std::int64_t count, SourceBlock& block);
    // Samples of mix channel `channel` in the block just read, or null when the source has none.
    const float* Mapped(const Clip& clip, SourceBlock& block, std::uint64_t channel, std::int64_t count) const;

    tessera::FrameRate sampleRate;
    std::uint32_t blockFrames;
    std::vector<Track> tracks;
    std::uint32_t widestSource = 0;
    // Set up for one Render: the buffer's channels at the current block, and which received sound.
    std::vector<float*> mix;
    std::vector<char> played;
    SourceBlock outgoingBlock;
    SourceBlock incomingBlock;
    std::vector<float> outgoingGains;
    std::vector<float> incomingGains;
};

} // namespace chorale
