#include "SequenceRenderer.h"

#include <algorithm>
#include <optional>


#include "plinth/ByteMixing.h"
#include "plinth/VideoFrame.h"
#include "SourcePictureFrame.h"
#include "spindle/IClipItem.h"

namespace luxel {

using hubkit::classref::QueryInterfaceRef;
using spindle::ITrackItem;
using tessera::TickTime;

namespace {

// Video-range black, opaque.
constexpr std::uint8_t kBlackChroma = 128;
constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kOpaque = 255;

InterfaceRef<ITrackItem> ItemAt(const spindle::IClipTrack& track, const TickTime& time, bool clipsOnly)
{
    InterfaceRef<ITrackItem> item;
    track.GetTrackItemAt(item, 1, time, clipsOnly);
    return item;
}

// The picture of `clip` at sequence time `time`, also past the clip's ends.
std::optional<PictureLayer> LayerOf(const InterfaceRef<ITrackItem>& clip, const TickTime& time)
{
    if (!clip) return std::nullopt;
    const InterfaceRef<spindle::IClipItem> media = QueryInterfaceRef<spindle::IClipItem>(clip);
    if (!media) return std::nullopt;
    const std::shared_ptr<media::IVideoSource> source = media->GetVideoSource();
    if (!source) return std::nullopt;
    // A frame of the sequence that falls between two of the media's (a clip at another rate
    // than its sequence's) shows the nearer one, the earlier half-way, as melt and editors
    // sample such a clip; the picture on screen at the time itself would be up to a frame late.
    const media::VideoSourceInfo& info = source->GetInfo();
    TickTime at = media->GetSourceInPoint() + (time - clip->GetStartTime());
    if (at >= TickTime() && at < TickTime(info.frameCount, info.frameRate))
        at = std::min(at + TickTime::FromTicks((info.frameRate.GetTicksPerFrame() - 1) / 2),
                      TickTime(info.frameCount - 1, info.frameRate));
    return PictureLayer{SourceDecoder::For(source), at};
}

// A transition mixes the clip that ends at its cut into the one that starts there; with one
// of them missing, the other shows alone.
FramePlan PlanTransition(const spindle::IClipTrack& track, const InterfaceRef<ITrackItem>& item, const TickTime& time)
{
    FramePlan plan;
    const InterfaceRef<spindle::ITransitionItem> transition = QueryInterfaceRef<spindle::ITransitionItem>(item);
    if (!transition) return plan;
    const TickTime cut = transition->GetCutTime();
    InterfaceRef<ITrackItem> outgoing = ItemAt(track, cut - TickTime::FromTicks(1), true);
    if (outgoing && outgoing->GetEndTime() != cut) outgoing.Reset();
    InterfaceRef<ITrackItem> incoming = ItemAt(track, cut, true);
    if (incoming && incoming->GetStartTime() != cut) incoming.Reset();
    for (const InterfaceRef<ITrackItem>& clip : {outgoing, incoming})
        if (std::optional<PictureLayer> layer = LayerOf(clip, time)) plan.layers.push_back(std::move(*layer));
    if (plan.layers.size() == 2)
        plan.mix = static_cast<float>((time - item->GetStartTime()) / (item->GetEndTime() - item->GetStartTime()));
    return plan;
}

// The incoming picture of a dissolve, packed here before it is mixed in; grown and reused by
// each render thread.
thread_local std::vector<std::uint8_t> incomingPixels;

} // namespace

SequenceRenderer::SequenceRenderer(const InterfaceRef<plinth::IRenderableCutlistProvider>& provider, bool forExport,
                                   TransitionRendering transitions)
    : sequence(provider ? QueryInterfaceRef<spindle::ISequence>(provider) : nullptr), forExport(forExport),
      transitions(transitions)
{
}

hubkit::utility::ImmutableString SequenceRenderer::GetUnknownTypeName() const
{
    return hubkit::classref::TypeNameOf<SequenceRenderer>();
}

void* SequenceRenderer::QueryInterface(std::string_view qualifiedName)
{
    return hubkit::classref::QueryAmong(qualifiedName, {{kInterfaceName, this},
                                                        {IAcceleratedSequenceRenderer::kInterfaceName,
                                                         static_cast<IAcceleratedSequenceRenderer*>(this)}});
}

bool SequenceRenderer::Renders(std::uint64_t pixelFormat)
{
    return pixelFormat == plinth::kPixelFormat_VUYA8;
}

InterfaceRef<plinth::IVideoFrame> SequenceRenderer::RenderFrame(const TickTime& time, const plinth::FrameRect& size,
                                                                 std::uint64_t pixelFormat)
{
    if (!Renders(pixelFormat)) return nullptr;
    const FramePlan plan = Plan(time);
    std::vector<SourceDecoder::Picture> pictures;
    for (const PictureLayer& layer : plan.layers) pictures.push_back(layer.decoder->Decode(layer.sourceTime));
    return Compose(plan, pictures, size);
}

FramePlan SequenceRenderer::Plan(const TickTime& time) const
{
    if (!sequence) return {};
    const InterfaceRef<spindle::ITrackGroup> group = sequence->GetTrackGroup(spindle::kMediaType_Video);
    if (!group) return {};
    for (std::uint32_t index = group->GetTrackCount(); index-- > 0;) {
        const InterfaceRef<spindle::IClipTrack> track = group->GetTrack(index);
        if (!track) continue;
        const InterfaceRef<ITrackItem> item = ItemAt(*track, time, false);
        if (!item) continue;
        FramePlan plan;
        if (item->IsTransition())
            plan = PlanTransition(*track, item, time);
        else if (std::optional<PictureLayer> layer = LayerOf(item, time))
            plan.layers.push_back(std::move(*layer));
        if (!plan.layers.empty()) return plan;
    }
    return {};
}

InterfaceRef<plinth::IVideoFrame> SequenceRenderer::Compose(const FramePlan& plan,
                                                            const std::vector<SourceDecoder::Picture>& pictures,
                                                            const plinth::FrameRect& size) const
{
    std::vector<const SourceDecoder::Picture*> shown;
    for (const SourceDecoder::Picture& picture : pictures)
        if (picture) shown.push_back(&picture);
    const std::int32_t width = plinth::VideoFrame::PixelWidthOf(size);
    const std::int32_t height = plinth::VideoFrame::PixelHeightOf(size);
    if (forExport && !shown.empty() && (*shown.front())->GetWidth() == width &&
        (*shown.front())->GetHeight() == height) {
        SourceDecoder::Picture asIs = *shown.front();
        if (shown.size() == 2)
            asIs = transitions == TransitionRendering::Motion ? asIs->InterpolateTo(**shown.back(), plan.mix)
                                                              : asIs->DissolveTo(**shown.back(), plan.mix);
        if (asIs) return hubkit::classref::CreateObjectRef<plinth::IVideoFrame, SourcePictureFrame>(asIs, size);
    }

    const InterfaceRef<plinth::VideoFrame> frame = plinth::VideoFrame::Create(size, plinth::kPixelFormat_VUYA8);
    const std::int32_t rowStride = frame->GetRowStride();
    if (shown.empty() || width == 0 || height == 0) {
        frame->Fill(kBlackChroma, kBlackChroma, kBlackLuma, kOpaque);
        return frame;
    }
    (*shown.front())->PackVUYA(width, height, frame->GetPixels(), rowStride);
    if (shown.size() == 2) {
        const std::size_t bytes = static_cast<std::size_t>(rowStride) * height;
        if (incomingPixels.size() < bytes) incomingPixels.resize(bytes);
        (*shown.back())->PackVUYA(width, height, incomingPixels.data(), rowStride);
        plinth::MixBytes(frame->GetPixels(), incomingPixels.data(), frame->GetPixels(), bytes, plan.mix);
    }
    return frame;
}

} // namespace luxel
