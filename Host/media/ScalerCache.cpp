/*
 * Converts pictures between pixel formats and sizes, reusing the costly set-up scalers from one
 * call to the next. Convert looks its conversion up in a small list belonging to the calling
 * thread, builds the scaler on a miss, then runs it on the caller's planes. Most conversions go
 * through swscale; approximate grey shrinking goes through AreaScaler. As no list is shared
 * between threads, nothing here takes a lock.
 */
#include "media/ScalerCache.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/AreaScaler.h"
#include "media/FfmpegPointers.h"

namespace media {

namespace {

// Enough for the sources and sizes one render thread serves in turn.
constexpr std::size_t kContextsPerThread = 8;

// One of the two set.
struct CachedContext {
    ScalerCache::Conversion conversion;
    SwsPtr context;
    std::unique_ptr<AreaScaler> area;
    // The thread's clock at the latest lookup that returned this entry; the smallest value marks
    // the entry to drop.
    std::uint64_t lastUse = 0;
};

struct ThreadContexts {
    std::vector<CachedContext> cached;
    std::uint64_t clock = 0;
};

thread_local ThreadContexts threadContexts;

std::string Describe(AVPixelFormat format, std::int32_t width, std::int32_t height)
{
    // Null for a format FFmpeg doesn't know, which std::string must not be built from.
    const char* name = av_get_pix_fmt_name(format);
    return std::string(name != nullptr ? name : "unknown") + " " + std::to_string(width) + "x" + std::to_string(height);
}

SwsPtr MakeContext(const ScalerCache::Conversion& c)
{
    // Levels are set before the context is initialised: set afterwards, they are ignored for
    // sources deeper than 8 bits.
    SwsPtr context(sws_alloc_context());
    // The chain stops at the first failure, so a failed allocation never reaches the option calls.
    // Range 0 for the target asks for video range whatever the source has.
    const bool made = context && av_opt_set_int(context.get(), "srcw", c.sourceWidth, 0) >= 0 &&
                      av_opt_set_int(context.get(), "srch", c.sourceHeight, 0) >= 0 &&
                      av_opt_set_int(context.get(), "src_format", c.sourceFormat, 0) >= 0 &&
                      av_opt_set_int(context.get(), "src_range", c.sourceFullRange ? 1 : 0, 0) >= 0 &&
                      av_opt_set_int(context.get(), "dstw", c.targetWidth, 0) >= 0 &&
                      av_opt_set_int(context.get(), "dsth", c.targetHeight, 0) >= 0 &&
                      av_opt_set_int(context.get(), "dst_format", c.targetFormat, 0) >= 0 &&
                      av_opt_set_int(context.get(), "dst_range", 0, 0) >= 0 &&
                      av_opt_set_int(context.get(), "sws_flags", SWS_AREA, 0) >= 0 &&
                      sws_init_context(context.get(), nullptr, nullptr) >= 0;
    if (!made)
        throw std::runtime_error("cannot convert pictures from " + Describe(c.sourceFormat, c.sourceWidth, c.sourceHeight) +
                                 " to " + Describe(c.targetFormat, c.targetWidth, c.targetHeight));
    return context;
}

bool ByAreaScaler(const ScalerCache::Conversion& c)
{
    // Both sides must be 8-bit grey, a single plane, and the caller must have accepted an
    // approximate result; everything else takes swscale.
    return c.approximate && c.sourceFormat == AV_PIX_FMT_GRAY8 && c.targetFormat == AV_PIX_FMT_GRAY8 &&
           AreaScaler::Shrinks(c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight);
}

CachedContext MakeCached(const ScalerCache::Conversion& c, std::uint64_t clock)
{
    if (ByAreaScaler(c))
        return {c, nullptr, std::make_unique<AreaScaler>(c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight), clock};
    return {c, MakeContext(c), nullptr, clock};
}

// The reference holds only until this thread's next call, which may erase or move entries.
CachedContext& ContextFor(const ScalerCache::Conversion& conversion)
{
    ThreadContexts& contexts = threadContexts;
    ++contexts.clock;
    for (CachedContext& cached : contexts.cached) {
        if (cached.conversion == conversion) {
            cached.lastUse = contexts.clock;
            return cached;
        }
    }
    // Makes room before building: with eight entries last used at 3 to 10, a ninth conversion at
    // clock 11 drops the one at 3. If building then throws, the list is just one entry shorter.
    if (contexts.cached.size() == kContextsPerThread) {
        auto oldest = std::min_element(contexts.cached.begin(), contexts.cached.end(),
                                       [](const CachedContext& a, const CachedContext& b) { return a.lastUse < b.lastUse; });
        contexts.cached.erase(oldest);
    }
    contexts.cached.push_back(MakeCached(conversion, contexts.clock));
    return contexts.cached.back();
}

} // namespace

void ScalerCache::Convert(const Conversion& conversion, const std::uint8_t* const source[], const int sourceStrides[],
                          std::uint8_t* const target[], const int targetStrides[])
{
    CachedContext& cached = ContextFor(conversion);
    if (cached.area) return cached.area->Scale(source[0], sourceStrides[0], target[0], targetStrides[0]);
    // The whole picture goes in as one slice, from row 0 for the full source height.
    sws_scale(cached.context.get(), source, sourceStrides, 0, conversion.sourceHeight, target, targetStrides);
}

} // namespace media
