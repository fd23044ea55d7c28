#include "SequenceRenderer.h"

#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    return PictureLayer{SourceDecoder::For(source), media->GetSourceInPoint() + (time - clip->GetStartTime())};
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

// destination + (source − destination) × mix, rounded, in 32-bit float, the same operations in
// the same order in the vector lanes as in the scalar tail, so either gives the same bytes.
void Blend(std::uint8_t* destination, const std::uint8_t* source, std::size_t count, float mix)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 weight = _mm_set1_ps(mix);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i zero = _mm_setzero_si128();
    const auto blendQuarter = [&](__m128i from16, __m128i to16, bool high) {
        const __m128 from = _mm_cvtepi32_ps(high ? _mm_unpackhi_epi16(from16, zero) : _mm_unpacklo_epi16(from16, zero));
        const __m128 to = _mm_cvtepi32_ps(high ? _mm_unpackhi_epi16(to16, zero) : _mm_unpacklo_epi16(to16, zero));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), weight)), half));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i from8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
        const __m128i to8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i from16 = h == 0 ? _mm_unpacklo_epi8(from8, zero) : _mm_unpackhi_epi8(from8, zero);
            const __m128i to16 = h == 0 ? _mm_unpacklo_epi8(to8, zero) : _mm_unpackhi_epi8(to8, zero);
            halves[h] = _mm_packs_epi32(blendQuarter(from16, to16, false), blendQuarter(from16, to16, true));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(halves[0], halves[1]));
    }
#endif
    for (; i < count; ++i) {
        const float from = destination[i];
        destination[i] = static_cast<std::uint8_t>(from + (float(source[i]) - from) * mix + 0.5f);
    }
}

// The incoming picture of a dissolve, packed here before it is mixed in; grown and reused by
// each render thread.
thread_local std::vector<std::uint8_t> incomingPixels;

} // namespace

SequenceRenderer::SequenceRenderer(const InterfaceRef<plinth::IRenderableCutlistProvider>& provider, bool forExport)
    : sequence(provider ? QueryInterfaceRef<spindle::ISequence>(provider) : nullptr), forExport(forExport)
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
    const std::int32_t width = std::max(0, size.left + size.width);
    const std::int32_t height = std::max(0, size.top + size.height);
    if (forExport && shown.size() == 1 && (*shown.front())->GetWidth() == width &&
        (*shown.front())->GetHeight() == height)
        return hubkit::classref::CreateObjectRef<plinth::IVideoFrame, SourcePictureFrame>(*shown.front(), size);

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
        Blend(frame->GetPixels(), incomingPixels.data(), bytes, plan.mix);
    }
    return frame;
}

} // namespace luxel
