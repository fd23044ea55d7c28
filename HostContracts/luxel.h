// luxel: the host's video renderer. A render frame renders pictures of a sequence on the
// host's render threads and answers each request on its client, on any of those threads.
#pragma once

#include <cstdint>

#include "hubkit.h"
#include "plinth.h"
#include "spindle.h"
#include "tessera.h"

namespace luxel {

using hubkit::classref::InterfaceRef;

using PixelFormatList = hubkit::allocator::Vector<std::uint64_t>;

// Class id under which the host registers its render frame.
extern const hubkit::utility::Guid kRenderFrameClassID;

// Renders the picture of a sequence at a time: the top-most video item there, with its
// transitions, scaled to the size asked for.
class IAcceleratedSequenceRenderer : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "luxel::IAcceleratedSequenceRenderer";
    // Slot 0: the picture at `time`, `size.left + size.width` by `size.top + size.height`
    // pixels in `pixelFormat`; empty when it cannot be rendered. Safe to call from several
    // threads at once.
    virtual InterfaceRef<plinth::IVideoFrame> RenderFrame(const tessera::TickTime& time, const plinth::FrameRect& size,
                                                          std::uint64_t pixelFormat) = 0;
};

hubkit::utility::Guid GetCurrentAcceleratedSequenceRendererID();
// A renderer of the kind `rendererId` for the sequence behind `provider`; empty when the id
// is unknown or the provider is empty.
InterfaceRef<IAcceleratedSequenceRenderer> CreateAcceleratedRenderer(
    const hubkit::utility::Guid& rendererId, const InterfaceRef<plinth::IRenderableCutlistProvider>& provider,
    bool forExport);

// Receives the answers to a render frame's requests, on the host's render threads.
class IRenderFrameClient : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "luxel::IRenderFrameClient";
    // Slot 0: the frame asked for at `time`.
    virtual void FrameRendered(std::uint64_t requestId, const tessera::TickTime& time,
                               InterfaceRef<plinth::IVideoFrame> frame) = 0;
    // Slot 1: a notice about the renderer's state (host-defined codes).
    virtual void RenderNotice(std::int32_t notice) = 0;
    // Slot 2: the frame asked for at `time` could not be rendered, or its request was cancelled.
    virtual void FrameFailed(std::uint64_t requestId, const tessera::TickTime& time) = 0;
};

// Renders frames asynchronously. Every request is answered exactly once, by FrameRendered
// or FrameFailed, also when it is cancelled.
class IRenderFrame : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "luxel::IRenderFrame";
    HUBKIT_RESERVED_SLOT(0)
    HUBKIT_RESERVED_SLOT(1)
    // Slot 2: queue a request for the frame at `time`; returns at once.
    virtual void RequestFrame(const tessera::TickTime& time, const tessera::FrameRate& rate,
                              InterfaceRef<spindle::IVideoSegments> segments, const PixelFormatList& formats,
                              std::uint32_t priority, void* userData, bool highQuality, const char* tag,
                              const tessera::color::ColorSpace& colorSpace, const hubkit::utility::Guid& lutId,
                              const tessera::color::GamutMappingControls& gamut, bool draft) = 0;
    HUBKIT_RESERVED_SLOT(3)
    HUBKIT_RESERVED_SLOT(4)
    HUBKIT_RESERVED_SLOT(5)
    HUBKIT_RESERVED_SLOT(6)
    HUBKIT_RESERVED_SLOT(7)
    HUBKIT_RESERVED_SLOT(8)
    HUBKIT_RESERVED_SLOT(9)
    HUBKIT_RESERVED_SLOT(10)
    // Slot 11: answer every queued request with FrameFailed, promptly.
    virtual void CancelRequests() = 0;
    HUBKIT_RESERVED_SLOT(12)
    virtual void SetOptionA(bool on) = 0;                                            // 13
    virtual void SetOptionB(bool on) = 0;                                            // 14
    // Slot 15: the size of the frames to render.
    virtual void SetFrameRect(const plinth::FrameRect& rect, const spindle::FrameDescriptor& descriptor) = 0;
    HUBKIT_RESERVED_SLOT(16)
    virtual void SetVideoSetting(std::int32_t setting) = 0;                          // 17
    HUBKIT_RESERVED_SLOT(18)
    HUBKIT_RESERVED_SLOT(19)
    HUBKIT_RESERVED_SLOT(20)
    virtual void SetOptionC(bool on) = 0;                                            // 21
    virtual void SetOptionD(bool on) = 0;                                            // 22
    HUBKIT_RESERVED_SLOT(23)
    // Slot 24: the client that receives the answers; the render frame shares its ownership.
    virtual void SetClient(InterfaceRef<IRenderFrameClient> client) = 0;
    HUBKIT_RESERVED_SLOT(25)
    HUBKIT_RESERVED_SLOT(26)
    HUBKIT_RESERVED_SLOT(27)
    // Slot 28: the renderer to render with; returns the one it replaces.
    virtual InterfaceRef<hubkit::classref::UnknownBase> SetRenderer(
        const InterfaceRef<IAcceleratedSequenceRenderer>& renderer) = 0;
};

// Makes the host's video transitions by their effects' match names.
class IVideoTransitionFactory : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "luxel::IVideoTransitionFactory";
    // Slot 0: the effect with this match name; empty when the host has none.
    virtual InterfaceRef<hubkit::classref::UnknownBase> CreateByMatchName(
        const hubkit::utility::ImmutableString& matchName) = 0;
    // Slot 1: a transition of that effect, offering "spindle::ITransition".
    virtual InterfaceRef<hubkit::classref::UnknownBase> CreateTransition(
        const InterfaceRef<hubkit::classref::UnknownBase>& effect) = 0;
};

} // namespace luxel
