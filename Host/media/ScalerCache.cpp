#include "media/ScalerCache.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/FfmpegPointers.h"

namespace media {

namespace {

// Enough for the sources and sizes one render thread serves in turn.
constexpr std::size_t kContextsPerThread = 8;

struct CachedContext {
    ScalerCache::Conversion conversion;
    SwsPtr context;
    std::uint64_t lastUse = 0;
};

struct ThreadContexts {
    std::vector<CachedContext> cached;
    std::uint64_t clock = 0;
};

thread_local ThreadContexts threadContexts;

std::string Describe(AVPixelFormat format, std::int32_t width, std::int32_t height)
{
    const char* name = av_get_pix_fmt_name(format);
    return std::string(name != nullptr ? name : "unknown") + " " + std::to_string(width) + "x" + std::to_string(height);
}

SwsPtr MakeContext(const ScalerCache::Conversion& c)
{
    SwsPtr context(sws_getContext(c.sourceWidth, c.sourceHeight, c.sourceFormat, c.targetWidth, c.targetHeight,
                                  c.targetFormat, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!context)
        throw std::runtime_error("cannot convert pictures from " + Describe(c.sourceFormat, c.sourceWidth, c.sourceHeight) +
                                 " to " + Describe(c.targetFormat, c.targetWidth, c.targetHeight));
    if (c.sourceFullRange) {
        int* inverseTable = nullptr;
        int* table = nullptr;
        int sourceRange = 0, targetRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(context.get(), &inverseTable, &sourceRange, &table, &targetRange, &brightness,
                                     &contrast, &saturation) >= 0)
            sws_setColorspaceDetails(context.get(), inverseTable, 1, table, 0, brightness, contrast, saturation);
    }
    return context;
}

SwsContext* ContextFor(const ScalerCache::Conversion& conversion)
{
    ThreadContexts& contexts = threadContexts;
    ++contexts.clock;
    for (CachedContext& cached : contexts.cached) {
        if (cached.conversion == conversion) {
            cached.lastUse = contexts.clock;
            return cached.context.get();
        }
    }
    if (contexts.cached.size() == kContextsPerThread) {
        auto oldest = std::min_element(contexts.cached.begin(), contexts.cached.end(),
                                       [](const CachedContext& a, const CachedContext& b) { return a.lastUse < b.lastUse; });
        contexts.cached.erase(oldest);
    }
    contexts.cached.push_back({conversion, MakeContext(conversion), contexts.clock});
    return contexts.cached.back().context.get();
}

} // namespace

void ScalerCache::Convert(const Conversion& conversion, const std::uint8_t* const source[], const int sourceStrides[],
                          std::uint8_t* const target[], const int targetStrides[])
{
    sws_scale(ContextFor(conversion), source, sourceStrides, 0, conversion.sourceHeight, target, targetStrides);
}

} // namespace media
