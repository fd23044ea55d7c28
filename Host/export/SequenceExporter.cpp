/*
 * Writes a sequence to a media file, one video frame's span at a time: first the subtitles that
 * start before the span ends, then the rendered picture, then the samples of each audio stream.
 * Pictures are requested several frames ahead and taken from the collector in time order, while
 * the sound is mixed in the loop itself. The audio is one mix of the whole group or one stream per
 * track, as the settings ask. Subtitle times are shifted so that the sequence's start becomes
 * zero.
 */
#include "plinth/VideoFrame.h"
#include "SequenceExporter.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

#include <rasterix.h>

#include "AudioMixRenderer.h"
#include "AudioTrackView.h"
#include "FrameCollector.h"
#include "LowBitsMix.h"
#include "luxel/Luxel.h"
#include "luxel/SequenceRenderer.h"
#include "luxel/SourcePictureFrame.h"
#include "media/MediaError.h"

namespace exporting {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using tessera::TickTime;

namespace {

// Frames asked for ahead of the one being encoded, per render thread.
constexpr std::uint32_t kFramesAheadPerThread = 3;

// A render frame set up to render `sequence` at its full size, its transitions as `transitions`
// says, answering `collector`.
InterfaceRef<luxel::IRenderFrame> MakeRenderFrame(const InterfaceRef<spindle::ISequence>& sequence,
                                                  luxel::TransitionRendering transitions,
                                                  const InterfaceRef<FrameCollector>& collector)
{
    InterfaceRef<luxel::IRenderFrame> renderFrame =
        QueryInterfaceRef<luxel::IRenderFrame>(hubkit::classref::CreateClassInstanceRef(luxel::kRenderFrameClassID));
    const plinth::FrameRect rect = sequence->GetVideoFrameRect();
    InterfaceRef<spindle::IVideoSegments> segments =
        QueryInterfaceRef<spindle::IVideoSegments>(sequence->GetTrackGroup(spindle::kMediaType_Video));
    // The frame reaches from the origin to the rectangle's far edges, so a left of 8 and a width
    // of 1920 give 1928. Export sets the writer's width and height by the same sums; the two have
    // to stay alike.
    renderFrame->SetFrameRect(plinth::FrameRect{0, 0, rect.left + rect.width, rect.top + rect.height},
                              segments->GetFrameDescriptor());
    renderFrame->SetRenderer(hubkit::classref::CreateObjectRef<luxel::IAcceleratedSequenceRenderer, luxel::SequenceRenderer>(
        QueryInterfaceRef<plinth::IRenderableCutlistProvider>(sequence), true, transitions));
    renderFrame->SetClient(collector);
    return renderFrame;
}

} // namespace

SequenceExporter::SequenceExporter(InterfaceRef<spindle::ISequence> sequence, luxel::TransitionRendering transitions)
    : sequence(std::move(sequence)), transitions(transitions)
{
}

// The latest end among the video tracks, so sound that lasts longer is left out; the sequence's
// own end counts only when there is no video track. Never earlier than the sequence's start, which
// makes the span zero when the video tracks are empty.
TickTime SequenceExporter::EndTime() const
{
    InterfaceRef<spindle::ITrackGroup> videoTracks = sequence->GetTrackGroup(spindle::kMediaType_Video);
    if (videoTracks->GetTrackCount() == 0) return sequence->GetEndTime();
    TickTime end = sequence->GetStartTime();
    for (std::uint32_t i = 0; i < videoTracks->GetTrackCount(); ++i)
        end = std::max(end, QueryInterfaceRef<spindle::ITrack>(videoTracks->GetTrack(i))->GetEndTime());
    return end;
}

std::int64_t SequenceExporter::FrameCount() const
{
    const tessera::FrameRate rate = sequence->GetVideoFrameRate();
    const TickTime span = EndTime() - sequence->GetStartTime();
    // Adding a frame less one tick makes a rounding down in ToFrame64 count a partial frame as a
    // whole one: a span of 10 frames stays 10, one of 10.5 becomes 11, and an empty one stays 0.
    return (span + TickTime(1, rate) - TickTime::FromTicks(1)).ToFrame64(rate);
}

std::vector<std::string> SequenceExporter::Export(const std::string& path, media::MediaWriterSettings settings,
                                                  const std::function<void(float)>& progress,
                                                  const std::atomic<bool>& cancelled)
{
    // A container of sound alone takes the sound of the video's span, and no picture.
    const bool hasVideo = sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrackCount() > 0 &&
                          !media::MediaWriter::HoldsSoundOnly(path);
    const plinth::FrameRect rect = sequence->GetVideoFrameRect();
    const tessera::FrameRate rate = sequence->GetVideoFrameRate();
    const InterfaceRef<spindle::ITrackGroup> audioTracks = sequence->GetTrackGroup(spindle::kMediaType_Audio);
    const tessera::FrameRate sampleRate = QueryInterfaceRef<spindle::IAudioRenderable>(audioTracks)->GetSampleRate();
    // What each audio stream mixes.
    std::vector<InterfaceRef<spindle::ITrackGroup>> streamTracks;
    std::vector<std::unique_ptr<AudioMixRenderer>> mixes;
    const std::uint32_t trackCount = audioTracks->GetTrackCount();
    // No stream settings mean one stream that mixes all the tracks, with the channel count of the
    // mix. A sequence without audio tracks and without stream settings goes to the next branch
    // instead, where 0 equals 0 and no mix is made.
    if (trackCount > 0 && settings.audioStreams.empty()) {
        streamTracks.push_back(audioTracks);
        mixes.push_back(std::make_unique<AudioMixRenderer>(audioTracks));
        media::AudioStreamSettings mixed;
        mixed.channelCount = mixes.back()->GetChannelCount();
        settings.audioStreams.push_back(mixed);
    } else if (settings.audioStreams.size() == trackCount) {
        for (std::uint32_t i = 0; i < trackCount; ++i) {
            // The view mixes its track at the stream's own channel count instead of the group's.
            streamTracks.push_back(hubkit::classref::CreateObjectRef<spindle::ITrackGroup, AudioTrackView>(
                audioTracks, i, settings.audioStreams[i].channelCount));
            mixes.push_back(std::make_unique<AudioMixRenderer>(streamTracks.back()));
        }
    } else {
        throw std::logic_error("SequenceExporter: " + std::to_string(settings.audioStreams.size()) +
                               " audio streams asked for a sequence of " + std::to_string(trackCount) +
                               " audio tracks");
    }

    settings.width = hasVideo ? rect.left + rect.width : 0;
    settings.height = hasVideo ? rect.top + rect.height : 0;
    settings.frameRate = rate;
    settings.sampleRate = sampleRate;
    media::MediaWriter writer(path, settings);
    // 32-bit integer streams get what float leaves of their sources' samples mixed alike.
    std::vector<std::unique_ptr<LowBitsMix>> lowBitsMixes(mixes.size());
    // Entries of streams that take no low bits stay null, which the loop below tests before
    // rendering.
    for (std::size_t m = 0; m < mixes.size(); ++m)
        if (writer.TakesLowBits(m)) lowBitsMixes[m] = std::make_unique<LowBitsMix>(streamTracks[m]);

    const TickTime start = sequence->GetStartTime();
    const TickTime end = EndTime();
    // Paces the loop even when no picture is written; the frames then just cut the sound into
    // pieces.
    const std::int64_t frames = FrameCount();
    // Audio covers the video's frames exactly: sample s belongs to frame n when its time does.
    const auto sampleAt = [&](std::int64_t frame) {
        // Frame n takes the samples from sampleAt(n) up to sampleAt(n + 1), so neighbours meet
        // without gap or overlap though their counts vary: at 30000/1001 frames a second and 48000
        // Hz a frame lasts 1601.6 samples, and with rounding down the first three get 1601, 1602
        // and 1601. The minimum stops a partial last frame at the end time.
        const TickTime t = std::min(TickTime(frame, rate), end - start);
        return (start + t).ToFrame64(sampleRate);
    };

    InterfaceRef<FrameCollector> collector;
    InterfaceRef<luxel::IRenderFrame> renderFrame;
    if (hasVideo) {
        collector = hubkit::classref::CreateObjectRef<FrameCollector, FrameCollector>();
        renderFrame = MakeRenderFrame(sequence, transitions, collector);
    }
    const luxel::PixelFormatList formats{plinth::kPixelFormat_VUYA8};
    InterfaceRef<spindle::IVideoSegments> segments =
        QueryInterfaceRef<spindle::IVideoSegments>(sequence->GetTrackGroup(spindle::kMediaType_Video));
    // With 8 render threads, 24 frames ahead; this also bounds how many finished pictures can wait
    // in the collector.
    const std::int64_t ahead = std::int64_t(kFramesAheadPerThread) * luxel::GetRenderThreadCount();
    std::int64_t requested = 0;
    const auto requestUpTo = [&](std::int64_t last) {
        // `requested` only grows, so no frame is asked for twice, and the limit of frames - 1
        // keeps requests within the export.
        for (; requested <= std::min(last, frames - 1); ++requested)
            renderFrame->RequestFrame(start + TickTime(requested, rate), rate, segments, formats, 1000, nullptr, true,
                                      "export", tessera::color::ColorSpace(), hubkit::utility::Guid(),
                                      tessera::color::GamutMappingControls{}, false);
    };
    // Every request is answered, also on the way out of an error or a cancel.
    struct Drain {
        // Declared after `collector` and `renderFrame`, so it is destroyed before them and both
        // still exist while it cancels. The frame is null when no picture is written.
        InterfaceRef<luxel::IRenderFrame>& frame;
        ~Drain()
        {
            if (frame) {
                frame->CancelRequests();
                frame->SetClient(nullptr);
            }
        }
    } drain{renderFrame};

    // Subtitles go in with the pictures they start over; from the export's end on, none.
    std::vector<std::size_t> nextEvent(settings.subtitleStreams.size(), 0);
    const auto writeSubtitlesBefore = [&](const TickTime& until) {
        for (std::size_t s = 0; s < settings.subtitleStreams.size(); ++s) {
            const std::vector<media::SubtitleEvent>& events = settings.subtitleStreams[s].events;
            // Stops at the first event that starts at or after the limit, so the events must be in
            // order of start; `e` refers into nextEvent, and the next call goes on from there.
            for (std::size_t& e = nextEvent[s]; e < events.size() && events[e].start < std::min(until, end); ++e) {
                media::SubtitleEvent event = events[e];
                // With a sequence that starts at 10 s, an event from 8 to 12 s becomes 0 to 2 s.
                // One from 5 to 7 s gets the start 0 and the end -3 s, and the test below drops
                // it.
                event.start = std::max(event.start - start, TickTime());
                event.end = std::min(event.end - start, end - start);
                if (event.end >= event.start) writer.WriteSubtitle(s, event);
            }
        }
    };

    // One buffer for each stream: their channel counts differ.
    std::vector<sonika::AudioBuffer> samples(mixes.size());
    std::vector<const float*> channels;
    for (std::int64_t n = 0; n < frames; ++n) {
        // Leaves before Finish; `drain` cancels the outstanding requests on the way out.
        if (cancelled.load(std::memory_order_relaxed)) throw ExportCancelled();
        writeSubtitlesBefore(start + TickTime(n + 1, rate));
        if (hasVideo) {
            // Has to come before Take, which waits for an answer and would wait forever for a
            // frame not asked for. With 24 ahead, the first pass requests frames 0 to 24 and later
            // passes one more each.
            requestUpTo(n + ahead);
            // The collector finds frames by their time, so this must be the same sum as in
            // requestUpTo.
            InterfaceRef<plinth::IVideoFrame> frame = collector->Take(start + TickTime(n, rate));
            if (!frame)
                throw media::MediaError(media::MediaError::Kind::UnreadableStream, path,
                                        "frame " + std::to_string(n) + " of the sequence could not be rendered",
                                        "check that the input media can be decoded");
            const auto* shown =
                static_cast<luxel::SourcePictureFrame*>(frame->QueryInterface(luxel::SourcePictureFrame::kInterfaceName));
            // A frame that carries a source picture is offered to the writer as that picture
            // first; if there is none or the writer declines it, the rendered VUYA pixels are
            // written.
            if (!shown || !writer.WritePicture(shown->GetPicture()))
                writer.WriteVUYA(QueryInterfaceRef<rasterix::IVideoFrameMemoryAccess>(frame)->GetBaseAddress(),
                                 QueryInterfaceRef<rasterix::IVideoFrame2DPixelMemoryAccess>(frame)->GetRowStride());
        }
        const std::int64_t first = sampleAt(n);
        // Can be 0 when a partial last frame is shorter than one sample; no stream is then
        // rendered or written.
        const auto count = static_cast<std::uint32_t>(sampleAt(n + 1) - first);
        for (std::size_t m = 0; m < mixes.size() && count > 0; ++m) {
            mixes[m]->Render(first, count, samples[m]);
            channels.resize(samples[m].GetNumChannels());
            for (std::size_t c = 0; c < channels.size(); ++c) channels[c] = samples[m].GetChannelData(c);
            // The low bits are rendered after the mix above has finished, since both read the same
            // sources and the low-bits render switches them. `samples[m]` already holds the float
            // mix by then, and the returned arrays last until that mix's next render.
            writer.WriteAudio(m, channels.data(), count,
                              lowBitsMixes[m] ? lowBitsMixes[m]->Render(first, count) : nullptr);
        }
        if (progress) progress(float(n + 1) / float(frames));
    }
    // Reached only when all frames have been written; an error or a cancel skips it.
    writer.Finish();
    return writer.GetNotes();
}

} // namespace exporting
