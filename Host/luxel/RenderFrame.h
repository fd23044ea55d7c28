// The reference host's render frame. Requests are queued and rendered on a pool of render
// threads (started at the first request); each is answered exactly once on the client, on a
// render thread, or on the calling thread when CancelRequests or the frame's end answers it.
// At most 64 requests stay unanswered: beyond that RequestFrame waits for room (or a cancel),
// so a client that asks far ahead is paced by the rendering; on a render thread it never waits.
//
// With the host's own sequence renderer a frame goes through three stages: planning (reading
// the sequence), decoding (per source, on that source's strand, so a thread never waits for a
// busy decoder while other frames could be worked on) and composing (scaling, packing and
// mixing, on any thread). Any other renderer is called whole on a render thread.
//
// Of the request's arguments only the time and the pixel formats count: frames are rendered
// by the renderer set, at the rectangle set, in "vuya" when the list holds it (else the
// request fails). The options and the video setting are kept as given; this renderer has one
// quality and renders the same picture whatever they say.
#pragma once

#include <memory>

#include <luxel.h>

namespace luxel {

struct RenderSettings {
    plinth::FrameRect frameRect;
    spindle::FrameDescriptor frameDescriptor;
    std::int32_t videoSetting = 0;
    bool optionA = false;
    bool optionB = false;
    bool optionC = false;
    bool optionD = false;
};

class RenderFrame final : public IRenderFrame {
public:
    static constexpr std::string_view kInterfaceName = "luxel::RenderFrame";

    RenderFrame();
    // Answers the requests still waiting with FrameFailed and lets the render threads finish
    // the frames in progress (which then fail too).
    ~RenderFrame() override;

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    void RequestFrame(const tessera::TickTime& time, const tessera::FrameRate& rate,
                      InterfaceRef<spindle::IVideoSegments> segments, const PixelFormatList& formats,
                      std::uint32_t priority, void* userData, bool highQuality, const char* tag,
                      const tessera::color::ColorSpace& colorSpace, const hubkit::utility::Guid& lutId,
                      const tessera::color::GamutMappingControls& gamut, bool draft) override;
    // Waiting requests are answered on the calling thread before it returns; frames being
    // rendered are answered with FrameFailed as soon as their current stage ends.
    void CancelRequests() override;
    void SetOptionA(bool on) override;
    void SetOptionB(bool on) override;
    void SetFrameRect(const plinth::FrameRect& rect, const spindle::FrameDescriptor& descriptor) override;
    void SetVideoSetting(std::int32_t setting) override;
    void SetOptionC(bool on) override;
    void SetOptionD(bool on) override;
    // Once it returns, the client it replaces is neither called nor referenced any more (it
    // waits for answers in progress on other threads; may be called from inside an answer).
    void SetClient(InterfaceRef<IRenderFrameClient> client) override;
    InterfaceRef<hubkit::classref::UnknownBase> SetRenderer(
        const InterfaceRef<IAcceleratedSequenceRenderer>& renderer) override;

    RenderSettings GetSettings() const;

private:
    class Requests;
    std::shared_ptr<Requests> requests;
};

} // namespace luxel
