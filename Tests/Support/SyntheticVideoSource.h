// A video source whose picture is a function of the frame index, described by a short list of
// segments played one after the other: solid levels, a block moving over a background, and
// still stretches (a segment whose block does not move). Thread-safe; it also records how
// its decodes were called, so tests can check that calls never overlap.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "Support/SyntheticPicture.h"
#include "media/IVideoSource.h"

namespace KerfixTest {

struct SyntheticSegment {
    std::int64_t frames = 1;
    std::uint8_t background = 16;
    // The block at the segment's first frame; it moves by (stepX, stepY) pixels per frame.
    PictureBlock block;
    std::int32_t stepX = 0;
    std::int32_t stepY = 0;

    static SyntheticSegment Solid(std::int64_t frames, std::uint8_t level);
    static SyntheticSegment MovingBlock(std::int64_t frames, std::uint8_t background, PictureBlock block,
                                        std::int32_t stepX, std::int32_t stepY);
};

class SyntheticVideoSource final : public media::IVideoSource {
public:
    SyntheticVideoSource(std::int32_t width, std::int32_t height, tessera::FrameRate rate,
                         std::vector<SyntheticSegment> segments);

    const media::VideoSourceInfo& GetInfo() const override;
    // The picture of frame sourceTime.ToFrame64(rate); null outside the segments.
    std::shared_ptr<const media::IPicture> PictureAt(const tessera::TickTime& sourceTime) override;
    std::string GetPath() const override;
    // Its pictures are made, not decoded: one way only.
    void SetDecoding(media::Decoding) override {}

    // The picture of frame `index` as PictureAt makes it; null outside the segments.
    std::shared_ptr<const SyntheticPicture> PictureOfFrame(std::int64_t index) const;

    // Called inside every PictureAt with the frame index, to slow or hold a decode.
    void SetDecodeHook(std::function<void(std::int64_t)> hook);
    std::int64_t DecodeCount() const { return decodes.load(); }
    // The most PictureAt calls that ever ran at once.
    std::int32_t MaxOverlappingDecodes() const { return maxOverlap.load(); }

private:
    media::VideoSourceInfo info;
    std::vector<SyntheticSegment> segments;
    std::function<void(std::int64_t)> decodeHook;
    std::atomic<std::int64_t> decodes{0};
    std::atomic<std::int32_t> running{0};
    std::atomic<std::int32_t> maxOverlap{0};
};

// A source of `frames` frames of one luma level.
std::shared_ptr<SyntheticVideoSource> MakeSolidSource(std::uint8_t level, std::int64_t frames, tessera::FrameRate rate,
                                                      std::int32_t width = 1280, std::int32_t height = 720);

} // namespace KerfixTest
