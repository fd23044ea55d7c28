#include "Luxel.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <thread>

#include "RenderFrame.h"
#include "SequenceRenderer.h"
#include "VideoTransitionFactory.h"

namespace luxel {

const hubkit::utility::Guid kRenderFrameClassID("8C4E1A27-5B3D-4F69-9E02-D1A7C6B3F845");
const hubkit::utility::Guid kVideoTransitionFactoryClassID("E051DEFB-E6DB-4085-B934-2673A966733C");

namespace {

const hubkit::utility::Guid kSequenceRendererID("3F6A2C81-94D7-4B1E-A5C2-7E0D9B4F6123");

std::atomic<std::uint32_t> renderThreadCount{0};

// The processors this process may run on: fewer than the machine has under taskset or a
// container's CPU set.
std::uint32_t AvailableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<std::uint32_t>(std::max(CPU_COUNT(&set), 1));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace

void RegisterClasses()
{
    hubkit::classref::RegisterClass(kRenderFrameClassID, [] {
        return hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase>(
            hubkit::classref::CreateObjectRef<RenderFrame, RenderFrame>());
    });
    hubkit::classref::RegisterClass(kVideoTransitionFactoryClassID, [] {
        return hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase>(
            hubkit::classref::CreateObjectRef<VideoTransitionFactory, VideoTransitionFactory>());
    });
}

void SetRenderThreadCount(std::uint32_t count)
{
    renderThreadCount.store(count);
}

std::uint32_t GetRenderThreadCount()
{
    const std::uint32_t count = renderThreadCount.load();
    if (count != 0) return count;
    // The decoders' own threads take most processors, and a render thread packs a picture in
    // a fraction of a decode's time: a quarter keeps up, and fewer idle threads woken for
    // every picture leave more time to the decoding.
    return std::max(AvailableProcessors() / 4, 2u);
}

hubkit::utility::Guid GetCurrentAcceleratedSequenceRendererID()
{
    return kSequenceRendererID;
}

InterfaceRef<IAcceleratedSequenceRenderer> CreateAcceleratedRenderer(
    const hubkit::utility::Guid& rendererId, const InterfaceRef<plinth::IRenderableCutlistProvider>& provider,
    bool forExport)
{
    if (rendererId != kSequenceRendererID || !provider) return nullptr;
    return hubkit::classref::CreateObjectRef<IAcceleratedSequenceRenderer, SequenceRenderer>(provider, forExport);
}

} // namespace luxel
