/*
 * Turns the clips and transitions of a track group into sorted lists of sample frame ranges, then
 * mixes any requested range from them. Construction reads the tracks once, cutting each into
 * segments that hold either one clip playing alone or one crossfade. Rendering walks the request
 * in blocks, finds the segments each block touches and adds their samples to the output. The
 * scratch blocks, gain arrays and channel pointers are members shared by successive calls, so two
 * renders on one schedule must not overlap.
 */
#include "MixSchedule.h"

#include <algorithm>
#include <limits>

#include "spindle/IClipItem.h"

namespace chorale {

using tessera::TickTime;

namespace {

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor)
{
    // Division truncates toward zero, so a negative remainder means the quotient is one too high:
    // -7 by 5 gives -1 remainder -2, corrected to -2. The divisor must be positive.
    std::int64_t q = value / divisor;
    if (value % divisor < 0) --q;
    return q;
}

// First sample frame at or after `time`.
std::int64_t FirstFrameFrom(const TickTime& time, const tessera::FrameRate& rate)
{
    // Negating before and after the floor rounds up: 11 ticks at 5 per frame floor to -3 and give
    // frame 3, while 10 ticks give exactly 2.
    return -FloorDivide(-time.GetTicks(), rate.GetTicksPerFrame());
}

} // namespace

MixSchedule::MixSchedule(const spindle::ITrackGroup& group, const tessera::FrameRate& sampleRate,
                         std::uint32_t blockFrames)
    : sampleRate(sampleRate), blockFrames(std::max<std::uint32_t>(blockFrames, 1))
{
    const std::uint32_t trackCount = group.GetTrackCount();
    // The tracks are read before the scratch blocks are sized, because reading them finds the
    // widest source.
    for (std::uint32_t i = 0; i < trackCount; ++i) {
        const InterfaceRef<spindle::IClipTrack> clipTrack = group.GetTrack(i);
        if (clipTrack) ReadTrack(*clipTrack);
    }
    for (SourceBlock* block : {&outgoingBlock, &incomingBlock}) {
        // The member is used rather than the parameter of the same name, as only the member is
        // raised to at least 1; a zero block would keep the loop in Render from advancing. The
        // channel pointers aim into samples, which must therefore not be reallocated afterwards.
        block->samples.assign(std::size_t(widestSource) * this->blockFrames, 0.0f);
        block->channels.resize(widestSource);
        for (std::uint32_t c = 0; c < widestSource; ++c)
            block->channels[c] = block->samples.data() + std::size_t(c) * this->blockFrames;
        block->mixdown.assign(this->blockFrames, 0.0f);
    }
    outgoingGains.assign(this->blockFrames, 0.0f);
    incomingGains.assign(this->blockFrames, 0.0f);
}

// Relies on the track listing its clips in order of start time: the searches around a cut and the
// single pass that builds the segments both need it.
void MixSchedule::ReadTrack(const spindle::IClipTrack& clipTrack)
{
    Track track;
    const std::uint32_t clipCount = clipTrack.GetTrackItemCount();
    for (std::uint32_t i = 0; i < clipCount; ++i) {
        const InterfaceRef<spindle::ITrackItem> item = clipTrack.GetTrackItem(i);
        if (!item) continue;
        const InterfaceRef<spindle::IClipItem> clipItem = hubkit::classref::QueryInterfaceRef<spindle::IClipItem>(item);
        if (!clipItem) continue;
        std::shared_ptr<media::IAudioSource> source = clipItem->GetAudioSource();
        if (!source || source->GetInfo().channelCount == 0) continue;
        Clip clip;
        clip.start = item->GetStartTime();
        clip.end = item->GetEndTime();
        // Both ends round up and the end is exclusive, so clips that meet at a time between two
        // sample frames share one boundary, with no frame lost or played twice.
        clip.firstFrame = FirstFrameFrom(item->GetStartTime(), sampleRate);
        clip.endFrame = FirstFrameFrom(item->GetEndTime(), sampleRate);
        // Added to a timeline frame, this gives the source frame. A clip starting at frame 100
        // with its in point at frame 30 gets -70, so frame 100 reads source frame 30.
        clip.sourceOffset =
            FloorDivide((clipItem->GetSourceInPoint() - item->GetStartTime()).GetTicks(), sampleRate.GetTicksPerFrame());
        // A clip that falls between two sample frames has nothing to play, and is dropped before
        // it can widen the scratch blocks.
        if (clip.endFrame <= clip.firstFrame) continue;
        widestSource = std::max(widestSource, source->GetInfo().channelCount);
        clip.source = std::move(source);
        track.clips.push_back(std::move(clip));
    }
    const std::uint32_t transitionCount = clipTrack.GetTransitionCount();
    for (std::uint32_t i = 0; i < transitionCount; ++i) {
        const InterfaceRef<spindle::ITrackItem> item = clipTrack.GetTransition(i);
        if (!item) continue;
        const InterfaceRef<spindle::ITransitionItem> transitionItem =
            hubkit::classref::QueryInterfaceRef<spindle::ITransitionItem>(item);
        if (!transitionItem) continue;
        const InterfaceRef<spindle::ITransition> transition = transitionItem->GetTransition();
        if (!transition) continue;
        // A transition without gains plays as the plain cut it sits on.
        InterfaceRef<IAudioTransition> gains = hubkit::classref::QueryInterfaceRef<IAudioTransition>(transition);
        if (!gains) continue;
        Crossfade fade;
        fade.start = item->GetStartTime();
        fade.duration = item->GetEndTime() - item->GetStartTime();
        // RenderTrack divides by the duration, so it has to be positive.
        if (fade.duration <= TickTime()) continue;
        fade.firstFrame = FirstFrameFrom(fade.start, sampleRate);
        fade.endFrame = FirstFrameFrom(item->GetEndTime(), sampleRate);
        // Outgoing: the last clip starting before the cut, when it reaches the cut. Incoming:
        // the clip covering the cut. Where clips meet at the cut these are the two of them.
        const TickTime cut = transitionItem->GetCutTime();
        const std::vector<Clip>& clips = track.clips;
        const auto startsBefore = [](const Clip& clip, const TickTime& t) { return clip.start < t; };
        const auto startsAfter = [](const TickTime& t, const Clip& clip) { return t < clip.start; };
        // With clips over 0 to 10 and 10 to 20 and a cut at 10, before is 1 and after is 2, which
        // picks clips 0 and 1. A cut inside a single clip picks that clip for both sides.
        const std::size_t before = std::lower_bound(clips.begin(), clips.end(), cut, startsBefore) - clips.begin();
        const std::size_t after = std::upper_bound(clips.begin(), clips.end(), cut, startsAfter) - clips.begin();
        if (before > 0 && clips[before - 1].end >= cut) fade.outgoing = static_cast<std::int64_t>(before - 1);
        if (after > 0 && clips[after - 1].end > cut) fade.incoming = static_cast<std::int64_t>(after - 1);
        fade.transition = std::move(gains);
        track.crossfades.push_back(std::move(fade));
    }
    std::sort(track.crossfades.begin(), track.crossfades.end(),
              [](const Crossfade& a, const Crossfade& b) { return a.firstFrame < b.firstFrame; });
    // Overlapping transitions: a later one starts where the one before it ends.
    std::int64_t covered = std::numeric_limits<std::int64_t>::min();
    std::vector<Crossfade> fades;
    for (Crossfade& fade : track.crossfades) {
        // Given fades over frames 0 to 10 and 6 to 14, the second is cut to 10 to 14; one over 2
        // to 8 would vanish. The start time stays unchanged, so the shortened fade enters at
        // position 0.5 instead of beginning again.
        fade.firstFrame = std::max(fade.firstFrame, covered);
        if (fade.firstFrame >= fade.endFrame) continue;
        covered = fade.endFrame;
        fades.push_back(std::move(fade));
    }
    track.crossfades = std::move(fades);

    // Each clip plays alone outside the crossfades.
    std::size_t next = 0;
    for (std::size_t c = 0; c < track.clips.size(); ++c) {
        const Clip& clip = track.clips[c];
        while (next < track.crossfades.size() && track.crossfades[next].endFrame <= clip.firstFrame) ++next;
        std::int64_t from = clip.firstFrame;
        // Scans with its own index because one crossfade can reach into several clips. A clip over
        // 0 to 100 with fades at 40 to 50 and 90 to 110 yields 0 to 40 and 50 to 90, and nothing
        // after, since from has passed the clip's end.
        for (std::size_t f = next; f < track.crossfades.size() && track.crossfades[f].firstFrame < clip.endFrame; ++f) {
            if (track.crossfades[f].firstFrame > from)
                track.segments.push_back({from, track.crossfades[f].firstFrame, static_cast<std::int64_t>(c), -1});
            from = std::max(from, track.crossfades[f].endFrame);
        }
        if (from < clip.endFrame) track.segments.push_back({from, clip.endFrame, static_cast<std::int64_t>(c), -1});
    }
    for (std::size_t f = 0; f < track.crossfades.size(); ++f)
        track.segments.push_back(
            {track.crossfades[f].firstFrame, track.crossfades[f].endFrame, -1, static_cast<std::int64_t>(f)});
    // RenderTrack searches by end frame, which follows the same order as long as the clips of a
    // track do not overlap.
    std::sort(track.segments.begin(), track.segments.end(),
              [](const Segment& a, const Segment& b) { return a.firstFrame < b.firstFrame; });
    tracks.push_back(std::move(track));
}

void MixSchedule::Render(std::int64_t firstFrame, sonika::AudioBuffer& buffer)
{
    const std::uint64_t channels = buffer.GetNumChannels();
    const std::int64_t frames = buffer.GetNumSampleFrames();
    mix.resize(channels);
    played.assign(channels, 0);
    // Tracks are added into the buffer, so it has to start at zero.
    for (std::uint64_t c = 0; c < channels; ++c) std::fill_n(buffer.GetChannelData(c), frames, 0.0f);
    for (std::int64_t done = 0; done < frames; done += blockFrames) {
        // No piece exceeds what the scratch blocks hold: 1000 frames with blocks of 512 go as 512
        // and 488.
        const std::int64_t count = std::min<std::int64_t>(blockFrames, frames - done);
        for (const Track& track : tracks) {
            for (std::uint64_t c = 0; c < channels; ++c) mix[c] = buffer.GetChannelData(c) + done;
            RenderTrack(track, firstFrame + done, count);
        }
    }
    // A channel counts as played once a clip has supplied it, even if the samples were all zero.
    for (std::uint64_t c = 0; c < channels; ++c) buffer.SetChannelSilent(c, played[c] == 0);
}

void MixSchedule::RenderTrack(const Track& track, std::int64_t first, std::int64_t count)
{
    const std::int64_t end = first + count;
    // Finds the first segment ending after the block's start, which either contains that frame or
    // lies later; gaps between segments stay untouched.
    auto segment = std::upper_bound(track.segments.begin(), track.segments.end(), first,
                                    [](std::int64_t frame, const Segment& s) { return frame < s.endFrame; });
    for (; segment != track.segments.end() && segment->firstFrame < end; ++segment) {
        const std::int64_t from = std::max(segment->firstFrame, first);
        const std::int64_t n = std::min(segment->endFrame, end) - from;
        const std::int64_t offset = from - first;
        if (segment->clip >= 0) {
            const Clip& clip = track.clips[segment->clip];
            ReadClip(clip, from, n, outgoingBlock);
            for (std::size_t c = 0; c < mix.size(); ++c) {
                const float* samples = Mapped(clip, outgoingBlock, c, n);
                if (!samples) continue;
                float* out = mix[c] + offset;
                for (std::int64_t j = 0; j < n; ++j) out[j] += samples[j];
                played[c] = 1;
            }
            continue;
        }
        const Crossfade& fade = track.crossfades[segment->crossfade];
        for (std::int64_t j = 0; j < n; ++j) {
            // Measured from the fade's own start time, not from the block or segment, so the curve
            // runs on smoothly across block boundaries. One pair of gains per frame serves all
            // output channels.
            const float position = static_cast<float>((TickTime(from + j, sampleRate) - fade.start) / fade.duration);
            fade.transition->GetGains(0, position, outgoingGains[j], incomingGains[j]);
        }
        const Clip* outgoing = fade.outgoing >= 0 ? &track.clips[fade.outgoing] : nullptr;
        const Clip* incoming = fade.incoming >= 0 ? &track.clips[fade.incoming] : nullptr;
        if (outgoing) ReadClip(*outgoing, from, n, outgoingBlock);
        if (incoming) ReadClip(*incoming, from, n, incomingBlock);
        for (std::size_t c = 0; c < mix.size(); ++c) {
            const float* out = outgoing ? Mapped(*outgoing, outgoingBlock, c, n) : nullptr;
            const float* in = incoming ? Mapped(*incoming, incomingBlock, c, n) : nullptr;
            if (!out && !in) continue;
            float* target = mix[c] + offset;
            for (std::int64_t j = 0; j < n; ++j) {
                float value = 0.0f;
                if (out) value += out[j] * outgoingGains[j];
                if (in) value += in[j] * incomingGains[j];
                target[j] += value;
            }
            played[c] = 1;
        }
    }
}

void MixSchedule::ReadClip(const Clip& clip, std::int64_t first, std::int64_t count, SourceBlock& block)
{
    // The range is not limited to the clip's own frames. In a crossfade the outgoing clip is read
    // past its end and the incoming one ahead of its start, so a clip with its in point at 0 can
    // ask for negative source frames.
    clip.source->Read(first + clip.sourceOffset, static_cast<std::uint32_t>(count), block.channels.data());
}

// One source channel feeds every output channel, and a single output channel gets the mean of all
// source channels, so 0.2 and 0.6 give 0.4. Otherwise channels pair by index: surplus source
// channels go unheard, and null marks an output channel the source lacks. The result points into
// the block and holds until that block is next filled, which is why the two sides of a crossfade
// use separate blocks.
const float* MixSchedule::Mapped(const Clip& clip, SourceBlock& block, std::uint64_t channel, std::int64_t count) const
{
    const std::uint32_t sourceChannels = clip.source->GetInfo().channelCount;
    if (sourceChannels == 1) return block.channels[0];
    if (mix.size() == 1) {
        float* mean = block.mixdown.data();
        for (std::int64_t j = 0; j < count; ++j) {
            float sum = 0.0f;
            for (std::uint32_t c = 0; c < sourceChannels; ++c) sum += block.channels[c][j];
            mean[j] = sum / static_cast<float>(sourceChannels);
        }
        return mean;
    }
    return channel < sourceChannels ? block.channels[channel] : nullptr;
}

} // namespace chorale
