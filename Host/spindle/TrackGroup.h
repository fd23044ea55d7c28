// The tracks of one media type in a sequence. The video group answers
// "spindle::IVideoSegments", the audio group "spindle::IAudioRenderable".
#pragma once

#include <atomic>
#include <cstdint>

#include "Track.h"

namespace spindle {

class TrackGroup : public ITrackGroup, public IVideoSegments, public IAudioRenderable {
public:
    static constexpr std::string_view kInterfaceName = "spindle::TrackGroup";

    // `sampleRate` and `channelCount` describe the mix of an audio group.
    TrackGroup(MediaType mediaType, FrameRate sampleRate, std::uint32_t channelCount);

    hubkit::utility::ImmutableString GetUnknownTypeName() const override;
    void* QueryInterface(std::string_view qualifiedName) override;

    // ITrackGroup
    MediaType GetMediaType() const override;
    std::uint32_t GetTrackCount() const override;
    InterfaceRef<IClipTrack> GetTrack(std::uint32_t index) const override;

    // IVideoSegments: the revision follows every edit of the sequence.
    std::uint64_t GetSegmentRevision() const override;
    FrameDescriptor GetFrameDescriptor() const override;

    // IAudioRenderable. The generator comes from `factory` (the chorale factory's
    // CreateAudioGenerator for this group); an empty factory gives kNoFactory.
    std::uint64_t GetChannelCount() const override;
    FrameRate GetSampleRate() const override;
    std::int32_t CreateAudioGenerator(const InterfaceRef<chorale::IChoraleFactory>& factory,
                                      const InterfaceRef<chorale::IAudioRenderContext>& context,
                                      InterfaceRef<chorale::IAudioGenerator>& outGenerator, ProxyFlag proxyFlag,
                                      AudioGeneratorOptions& options) override;
    static constexpr std::int32_t kNoFactory = -1;

    // Appends a track; returns its index in the group.
    std::uint32_t AddTrack(TrackId trackId);
    // Null past the end.
    Track* TrackAt(std::uint32_t index) const;
    // Null when no track of the group has that id.
    Track* FindTrack(TrackId trackId) const;
    // The latest end of a clip on any track, but not before `notBefore`.
    TickTime LatestClipEnd(const TickTime& notBefore) const;
    void BumpRevision() noexcept;

private:
    MediaType mediaType;
    FrameRate sampleRate;
    std::uint32_t channelCount;
    hubkit::allocator::Vector<InterfaceRef<Track>> tracks;
    std::atomic<std::uint64_t> revision{0};
};

} // namespace spindle
