// A render frame for tests of its clients. It records what it is asked and answers at once
// through a given function, or holds the requests until the test answers them. Put it in the
// host's place with ScopedRenderFrameClass.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <luxel.h>

namespace KerfixTest {

struct RecordedRequest {
    tessera::TickTime time;
    tessera::FrameRate rate;
    luxel::PixelFormatList formats;
    std::uint32_t priority = 0;
    std::string tag;
};

class FakeRenderFrame final : public luxel::IRenderFrame {
public:
    static constexpr std::string_view kInterfaceName = "KerfixTest::FakeRenderFrame";
    // The frame to answer a request with at once; an empty frame answers FrameFailed.
    using FrameAt = std::function<hubkit::classref::InterfaceRef<plinth::IVideoFrame>(const tessera::TickTime&)>;
    // Called on the requesting thread with the request's number, counting from 1.
    using OnRequest = std::function<void(FakeRenderFrame&, std::size_t)>;

    static hubkit::classref::InterfaceRef<FakeRenderFrame> Create();

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    void RequestFrame(const tessera::TickTime& time, const tessera::FrameRate& rate,
                      luxel::InterfaceRef<spindle::IVideoSegments> segments, const luxel::PixelFormatList& formats,
                      std::uint32_t priority, void* userData, bool highQuality, const char* tag,
                      const tessera::color::ColorSpace& colorSpace, const hubkit::utility::Guid& lutId,
                      const tessera::color::GamutMappingControls& gamut, bool draft) override;
    // Answers every held request with FrameFailed, on the calling thread.
    void CancelRequests() override;
    void SetOptionA(bool on) override;
    void SetOptionB(bool on) override;
    void SetFrameRect(const plinth::FrameRect& rect, const spindle::FrameDescriptor& descriptor) override;
    void SetVideoSetting(std::int32_t setting) override;
    void SetOptionC(bool on) override;
    void SetOptionD(bool on) override;
    void SetClient(luxel::InterfaceRef<luxel::IRenderFrameClient> client) override;
    luxel::InterfaceRef<hubkit::classref::UnknownBase> SetRenderer(
        const luxel::InterfaceRef<luxel::IAcceleratedSequenceRenderer>& renderer) override;

    void AnswerAtOnce(FrameAt frameAt);
    // Called after each request is recorded (and answered, when answering at once).
    void SetOnRequest(OnRequest onRequest);
    // Called as each request comes, before it is recorded.
    void SetBeforeRequest(OnRequest beforeRequest);

    // The held requests' times, in request order; they are no longer held.
    std::vector<tessera::TickTime> TakeHeld();
    std::size_t HeldCount() const;
    // Answers on the calling thread, held or not.
    void Answer(const tessera::TickTime& time, hubkit::classref::InterfaceRef<plinth::IVideoFrame> frame);
    void Fail(const tessera::TickTime& time);

    std::vector<RecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    std::size_t CancelCount() const;
    // The set-up calls in the order they came: "SetFrameRect", "SetRenderer", ...
    std::vector<std::string> SetupCalls() const;
    plinth::FrameRect FrameRect() const;
    bool HasClient() const;
    bool HasRenderer() const;

private:
    void RecordSetup(const char* call);

    mutable std::mutex mutex;
    FrameAt frameAt;
    OnRequest onRequest;
    OnRequest beforeRequest;
    std::vector<RecordedRequest> requests;
    std::vector<tessera::TickTime> held;
    std::size_t cancels = 0;
    std::vector<std::string> setupCalls;
    plinth::FrameRect frameRect;
    luxel::InterfaceRef<luxel::IRenderFrameClient> client;
    luxel::InterfaceRef<luxel::IAcceleratedSequenceRenderer> renderer;
};

} // namespace KerfixTest
