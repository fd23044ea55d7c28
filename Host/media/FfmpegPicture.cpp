#include "media/FfmpegPicture.h"

#include <algorithm>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include "media/ScalerCache.h"
#include "media/VuyaPacking.h"

namespace media {

namespace {

// Per-thread Y, U, V planes of the scaled picture, grown to the largest size asked for and
// reused, so that packing does not allocate once warm.
class PlaneScratch {
public:
    ~PlaneScratch() { av_free(data); }
    std::uint8_t* Reserve(std::size_t size)
    {
        if (size > capacity) {
            av_free(data);
            data = static_cast<std::uint8_t*>(av_malloc(size));
            capacity = data != nullptr ? size : 0;
            if (data == nullptr) throw std::bad_alloc();
        }
        return data;
    }

private:
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
};

thread_local PlaneScratch planeScratch;

} // namespace

FfmpegPicture::FfmpegPicture(FramePtr frame) : frame(std::move(frame)) {}

std::int32_t FfmpegPicture::GetWidth() const { return frame->width; }

std::int32_t FfmpegPicture::GetHeight() const { return frame->height; }

bool FfmpegPicture::IsFullRange() const
{
    const AVPixelFormat format = AVPixelFormat(frame->format);
    return frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

void FfmpegPicture::PackVUYA(std::int32_t width, std::int32_t height, std::uint8_t* destination,
                             std::int32_t rowStride) const
{
    const AVPixelFormat format = AVPixelFormat(frame->format);
    if (format == AV_PIX_FMT_YUV444P && width == frame->width && height == frame->height && !IsFullRange()) {
        PackPlanesToVUYA(frame->data, frame->linesize, width, height, destination, rowStride);
        return;
    }
    // Rows aligned for the scaler's vector code.
    const std::int32_t stride = FFALIGN(width, 64);
    std::uint8_t* scratch = planeScratch.Reserve(std::size_t(stride) * std::size_t(height) * 3);
    std::uint8_t* const planes[3] = {scratch, scratch + std::ptrdiff_t(stride) * height,
                                     scratch + 2 * std::ptrdiff_t(stride) * height};
    const int strides[3] = {stride, stride, stride};
    const ScalerCache::Conversion conversion{format,  frame->width, frame->height, IsFullRange(),
                                             AV_PIX_FMT_YUV444P, width, height};
    ScalerCache::Convert(conversion, frame->data, frame->linesize, planes, strides);
    PackPlanesToVUYA(planes, strides, width, height, destination, rowStride);
}

void FfmpegPicture::CopyYuv420p(std::uint8_t* const planes[3], const std::int32_t strides[3]) const
{
    const AVPixelFormat format = AVPixelFormat(frame->format);
    if (format == AV_PIX_FMT_YUV420P && !IsFullRange()) {
        const std::int32_t chromaWidth = (frame->width + 1) / 2;
        const std::int32_t chromaHeight = (frame->height + 1) / 2;
        av_image_copy_plane(planes[0], strides[0], frame->data[0], frame->linesize[0], frame->width, frame->height);
        av_image_copy_plane(planes[1], strides[1], frame->data[1], frame->linesize[1], chromaWidth, chromaHeight);
        av_image_copy_plane(planes[2], strides[2], frame->data[2], frame->linesize[2], chromaWidth, chromaHeight);
        return;
    }
    const int targetStrides[3] = {strides[0], strides[1], strides[2]};
    const ScalerCache::Conversion conversion{format,  frame->width, frame->height, IsFullRange(),
                                             AV_PIX_FMT_YUV420P, frame->width, frame->height};
    ScalerCache::Convert(conversion, frame->data, frame->linesize, planes, targetStrides);
}

} // namespace media
