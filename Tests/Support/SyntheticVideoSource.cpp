/*
 * Serves computed pictures for a timeline of segments laid end to end. PictureAt converts a time
 * to a frame index and hands it to PictureOfFrame, which finds the segment and moves its block.
 * Around that, atomic counters record how many decodes ran and how many overlapped.
 */
#include "Support/SyntheticVideoSource.h"

#include <numeric>

namespace KerfixTest {

SyntheticSegment SyntheticSegment::Solid(std::int64_t frames, std::uint8_t level)
{
    // The default block has size 0, so only the background shows.
    return SyntheticSegment{frames, level, PictureBlock{}, 0, 0};
}

SyntheticSegment SyntheticSegment::MovingBlock(std::int64_t frames, std::uint8_t background, PictureBlock block,
                                               std::int32_t stepX, std::int32_t stepY)
{
    return SyntheticSegment{frames, background, block, stepX, stepY};
}

std::shared_ptr<SyntheticVideoSource> MakeSolidSource(std::uint8_t level, std::int64_t frames, tessera::FrameRate rate,
                                                      std::int32_t width, std::int32_t height)
{
    return std::make_shared<SyntheticVideoSource>(
        width, height, rate, std::vector<SyntheticSegment>{SyntheticSegment::Solid(frames, level)});
}

SyntheticVideoSource::SyntheticVideoSource(std::int32_t width, std::int32_t height, tessera::FrameRate rate,
                                           std::vector<SyntheticSegment> segments)
    : segments(std::move(segments))
{
    info.width = width;
    info.height = height;
    info.frameRate = rate;
    // The 64-bit start value sets the type in which the sum is kept.
    info.frameCount = std::accumulate(this->segments.begin(), this->segments.end(), std::int64_t(0),
                                      [](std::int64_t sum, const SyntheticSegment& s) { return sum + s.frames; });
}

const media::VideoSourceInfo& SyntheticVideoSource::GetInfo() const
{
    return info;
}

std::string SyntheticVideoSource::GetPath() const
{
    return {};
}

void SyntheticVideoSource::SetDecodeHook(std::function<void(std::int64_t)> hook)
{
    decodeHook = std::move(hook);
}

std::shared_ptr<const SyntheticPicture> SyntheticVideoSource::PictureOfFrame(std::int64_t index) const
{
    if (index < 0) return nullptr;
    std::int64_t first = 0;
    // The walk keeps the start of the current segment in first, and motion restarts with each
    // segment. With segments of 10 and 20 frames, index 14 is frame 4 of the second, so a stepX of
    // 3 shifts its block by 12. An index past the last segment gives null.
    for (const SyntheticSegment& segment : segments) {
        if (index < first + segment.frames) {
            const auto moved = static_cast<std::int32_t>(index - first);
            PictureBlock block = segment.block;
            block.x += moved * segment.stepX;
            block.y += moved * segment.stepY;
            return std::make_shared<SyntheticPicture>(info.width, info.height, segment.background, block);
        }
        first += segment.frames;
    }
    return nullptr;
}

std::shared_ptr<const media::IPicture> SyntheticVideoSource::PictureAt(const tessera::TickTime& sourceTime)
{
    const std::int32_t overlapping = running.fetch_add(1) + 1;
    std::int32_t seen = maxOverlap.load();
    // A failed exchange reloads seen, so the loop ends once another thread has stored an equal or
    // higher maximum.
    while (overlapping > seen && !maxOverlap.compare_exchange_weak(seen, overlapping)) {
    }
    decodes.fetch_add(1);
    const std::int64_t index = sourceTime.ToFrame64(info.frameRate);
    // Runs while this call still counts as running, so a hook that waits makes decodes on other
    // threads overlap with it.
    if (decodeHook) decodeHook(index);
    std::shared_ptr<const media::IPicture> picture = PictureOfFrame(index);
    running.fetch_sub(1);
    return picture;
}

} // namespace KerfixTest
