/*
 * Between opens a matching decoder and encoder, and Convert then passes each event through both,
 * with an AVSubtitle as the form in the middle. DescribeTo reports what the opened encoder settled
 * on. Both contexts count in milliseconds. The packet and the output buffer are reused from call
 * to call, so a converter can run one Convert at a time.
 */
#include "media/SubtitleConverter.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

namespace {

// Far beyond any text event; the encoders refuse rather than overrun a buffer too small.
constexpr std::size_t kLongestEvent = 1 << 20;

// avsubtitle_free releases what the AVSubtitle points to, not the struct itself, so a unique_ptr
// with this deleter can hold the address of a local one.
struct SubtitleDeleter {
    void operator()(AVSubtitle* subtitle) const noexcept { avsubtitle_free(subtitle); }
};

} // namespace

std::unique_ptr<SubtitleConverter> SubtitleConverter::Between(const AVCodecParameters& from, AVCodecID to,
                                                              std::int32_t width, std::int32_t height)
{
    const AVCodecDescriptor* description = avcodec_descriptor_get(from.codec_id);
    const AVCodec* decoding = avcodec_find_decoder(from.codec_id);
    const AVCodec* encoding = avcodec_find_encoder(to);
    // Bitmap subtitles lack the text property and are turned away here, before any context is
    // allocated.
    if (description == nullptr || !(description->props & AV_CODEC_PROP_TEXT_SUB) || decoding == nullptr ||
        encoding == nullptr)
        return nullptr;

    CodecContextPtr decoder(avcodec_alloc_context3(decoding));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), &from) < 0) throw std::bad_alloc();
    decoder->pkt_timebase = AVRational{1, 1000};
    if (avcodec_open2(decoder.get(), decoding, nullptr) < 0) return nullptr;

    CodecContextPtr encoder(avcodec_alloc_context3(encoding));
    if (!encoder) throw std::bad_alloc();
    encoder->time_base = AVRational{1, 1000};
    encoder->width = width;
    encoder->height = height;
    // The styles the decoder read (or made up), which the encoder starts from.
    if (decoder->subtitle_header != nullptr && decoder->subtitle_header_size > 0) {
        // The header must come from FFmpeg's allocator because the encoder context frees it. The
        // extra zero byte ends the text and is not counted in the size. It has to be in place
        // before avcodec_open2, where the encoder reads it.
        encoder->subtitle_header = static_cast<std::uint8_t*>(av_mallocz(std::size_t(decoder->subtitle_header_size) + 1));
        if (encoder->subtitle_header == nullptr) throw std::bad_alloc();
        std::memcpy(encoder->subtitle_header, decoder->subtitle_header, std::size_t(decoder->subtitle_header_size));
        encoder->subtitle_header_size = decoder->subtitle_header_size;
    }
    if (avcodec_open2(encoder.get(), encoding, nullptr) < 0) return nullptr;
    return std::unique_ptr<SubtitleConverter>(new SubtitleConverter(std::move(decoder), std::move(encoder)));
}

// The output buffer of 1 MiB is allocated once here, so Convert need not allocate it for each
// event.
SubtitleConverter::SubtitleConverter(CodecContextPtr decoder, CodecContextPtr encoder)
    : decoder(std::move(decoder)), encoder(std::move(encoder)), packet(AllocatePacket()), encoded(kLongestEvent)
{
}

void SubtitleConverter::DescribeTo(AVCodecParameters& target) const
{
    if (avcodec_parameters_from_context(&target, encoder.get()) < 0) throw std::bad_alloc();
}

std::vector<std::uint8_t> SubtitleConverter::Convert(const std::vector<std::uint8_t>& data)
{
    if (data.empty()) return {};
    av_packet_unref(packet.get());
    // av_new_packet adds the zeroed padding that decoders may read beyond the data, which the
    // vector does not have. It does not release an earlier payload, hence the unref before it.
    if (av_new_packet(packet.get(), int(data.size())) < 0) throw std::bad_alloc();
    std::memcpy(packet->data, data.data(), data.size());
    // Convert is given no time, so each event is decoded as if it started at zero; its place in
    // the stream stays with the caller.
    packet->pts = 0;
    AVSubtitle subtitle{};
    int got = 0;
    const int decoded = avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet.get());
    if (decoded < 0 || !got) return {};
    // From here on, each return frees the decoded rectangles.
    const std::unique_ptr<AVSubtitle, SubtitleDeleter> owned(&subtitle);
    if (subtitle.num_rects == 0) return {};
    const int size = avcodec_encode_subtitle(encoder.get(), encoded.data(), int(encoded.size()), &subtitle);
    // A failed encode and an encode without output both come back as an empty event.
    if (size <= 0) return {};
    return {encoded.begin(), encoded.begin() + size};
}

} // namespace media
