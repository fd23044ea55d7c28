#include "media/MotionInterpolator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace media {

namespace {

// The flow is measured on the luma scaled by a whole factor to at most this width, with DIS's
// quickest preset: on real footage that finds the picture in between within 0.1 to 0.6 dB of
// its next preset, at two thirds of the cost, and of its slowest at a fifth.
constexpr int kFlowWidth = 640;
// Below this size at the flow's scale DIS has too few patches to go on: dissolve.
constexpr int kSmallestFlowSide = 16;
// Alike: no 8 × 8 block of the lumas at the flow's size differs by more than this many 8-bit
// levels on average, a difference a mix cannot show twice.
constexpr int kBlockSide = 8;
constexpr double kAlikeLevels = 2.0;
// The motion is found when, of the pixels of the luma that change by more than kChangedLevels
// (8-bit levels, above the noise of grain and compression), at most kFoundShare still do once
// the incoming picture is warped back along it; across a shot change the flow explains little.
// Across a cut between two real shots 98 % of the changed pixels stay changed; between
// pictures a frame apart, even where the flow misses small walking people, at most 90 %.
constexpr int kChangedLevels = 16;
constexpr double kFoundShare = 0.9;
// How far the changed pixels move: the length of the flow that this share of them stay within,
// so that a few stray vectors of the flow do not count.
constexpr double kMotionShare = 0.95;

// The picture is made in tiles of this many luma pixels a side (the chroma's as much smaller as
// it is): a tile whose motion stays within kStillPixels everywhere (a shift that a mix shows as
// a slight softening, not twice) is mixed as it is, so that the warping costs only where
// something moves.
constexpr int kTileSide = 32;
constexpr float kStillPixels = 1.0f;

// What one render thread keeps between pictures, so that once warm nothing is allocated but
// the picture made.
struct Scratch {
    cv::Ptr<cv::DISOpticalFlow> flow;
    cv::Mat scaled, grayFrom, grayTo, difference, blocks, field;
    // A row of tiles' worth of each, grown to the widest picture and viewed at each run's size;
    // the maps are OpenCV's fixed-point ones: whole positions and the place between them.
    cv::Mat wholeFrom, wholeTo, fractionFrom, fractionTo, warpedFrom, warpedTo;

    struct MapsOf {
        cv::Mat wholeFrom, fractionFrom, wholeTo, fractionTo, warpedFrom, warpedTo;
    };
    // Views of `size`, the warped pictures of `type`.
    MapsOf Maps(const cv::Size& size, int type);
};

thread_local Scratch scratch;

// A view of `size` into `buffer`, which grows (as `type`) when it is too small and is kept.
cv::Mat Strip(cv::Mat& buffer, const cv::Size& size, int type)
{
    if (buffer.type() != type || buffer.rows < size.height || buffer.cols < size.width)
        buffer.create(std::max(buffer.rows, size.height), std::max(buffer.cols, size.width), type);
    return buffer(cv::Rect(cv::Point(), size));
}

Scratch::MapsOf Scratch::Maps(const cv::Size& size, int type)
{
    return MapsOf{Strip(wholeFrom, size, CV_16SC2), Strip(fractionFrom, size, CV_16UC1), Strip(wholeTo, size, CV_16SC2),
                  Strip(fractionTo, size, CV_16UC1), Strip(warpedFrom, size, type), Strip(warpedTo, size, type)};
}

// Each picture on the render thread that asks for it, in OpenCV's own threads never: the render
// threads already make several at once beside the decoders and the encoder, and OpenCV's pool
// would only spin against them. OpenCV is used nowhere else in the process.
void UseCallingThreadOnly()
{
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
}

const AVPixFmtDescriptor* HandledDescriptor(int format)
{
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (description == nullptr || description->nb_components < 1 ||
        (description->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                               AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM |
                               AV_PIX_FMT_FLAG_FLOAT)) != AV_PIX_FMT_FLAG_PLANAR)
        return nullptr;
    const int depth = description->comp[0].depth;
    if (depth < 8 || depth > 16) return nullptr;
    for (int c = 0; c < description->nb_components; ++c) {
        const AVComponentDescriptor& component = description->comp[c];
        if (component.plane != c || component.offset != 0 || component.shift != 0 || component.depth != depth ||
            component.step != (depth > 8 ? 2 : 1))
            return nullptr;
    }
    return description;
}

// The pictures' common format, when they share it, their size, and the format is handled.
const AVPixFmtDescriptor* HandledPair(const AVFrame& from, const AVFrame& to)
{
    if (to.format != from.format || to.width != from.width || to.height != from.height) return nullptr;
    return HandledDescriptor(from.format);
}

struct Plane {
    int width, height;
    // 1 for the chroma planes, 0 for the luma and alpha.
    int sizeClass;
};

Plane PlaneOf(const AVPixFmtDescriptor& description, const AVFrame& frame, int plane)
{
    const bool chroma = plane == 1 || plane == 2;
    return Plane{chroma ? AV_CEIL_RSHIFT(frame.width, description.log2_chroma_w) : frame.width,
                 chroma ? AV_CEIL_RSHIFT(frame.height, description.log2_chroma_h) : frame.height, chroma ? 1 : 0};
}

cv::Mat View(const AVFrame& frame, int plane, const Plane& size, int type)
{
    return cv::Mat(size.height, size.width, type, frame.data[plane], std::size_t(frame.linesize[plane]));
}

FramePtr NewFrameLike(const AVFrame& frame)
{
    FramePtr made = AllocateFrame();
    made->format = frame.format;
    made->width = frame.width;
    made->height = frame.height;
    if (av_frame_get_buffer(made.get(), 0) < 0) throw std::bad_alloc();
    return made;
}

// The luma scaled to `size` in 8 bits, for the flow.
void FlowLuma(const cv::Mat& luma, int depth, const cv::Size& size, cv::Mat& gray)
{
    const cv::Mat* scaled = &luma;
    if (luma.size() != size) {
        cv::resize(luma, scratch.scaled, size, 0, 0, cv::INTER_AREA);
        scaled = &scratch.scaled;
    }
    scaled->convertTo(gray, CV_8U, 1.0 / double(1 << (depth - 8)));
}

// Where the pixels of `region` of a plane of `width` × `height` read the outgoing and the
// incoming picture: `mix` of the way back along the flow and the rest of the way forward, the
// flow read from `field` (of the flow's size) between its samples. Each map is a CV_16SC2 of
// whole positions and a CV_16UC1 of the place between them, of the region's size, as remap
// takes them. The positions are made in float a row at a time and turned into remap's fixed
// point by convertMaps, both in loops the compiler and OpenCV vectorise.
void MapsAlong(const cv::Mat& field, int width, int height, const cv::Rect& region, float mix, cv::Mat& wholeFrom,
               cv::Mat& fractionFrom, cv::Mat& wholeTo, cv::Mat& fractionTo)
{
    const float acrossScale = float(width) / float(field.cols);
    const float downScale = float(height) / float(field.rows);
    // The two flow samples either side of a pixel's centre and the weight of the second.
    const auto sampleAt = [](float at, int count, int& first, float& weight) {
        const float clamped = std::min(std::max(at, 0.0f), float(count - 1));
        first = std::min(int(clamped), std::max(count - 2, 0));
        weight = clamped - float(first);
    };
    thread_local std::vector<int> columnFirst;
    thread_local std::vector<float> columnWeight, fieldAcross, fieldDown, rowAcross, rowDown;
    thread_local cv::Mat fromX, fromY, toX, toY;
    const std::size_t columns = std::size_t(region.width);
    columnFirst.resize(columns);
    columnWeight.resize(columns);
    rowAcross.resize(columns);
    rowDown.resize(columns);
    fieldAcross.resize(std::size_t(field.cols));
    fieldDown.resize(std::size_t(field.cols));
    for (int column = 0; column < region.width; ++column)
        sampleAt((float(region.x + column) + 0.5f) / acrossScale - 0.5f, field.cols, columnFirst[column],
                 columnWeight[column]);
    const cv::Size size = region.size();
    cv::Mat fromAcross = Strip(fromX, size, CV_32FC1), fromDown = Strip(fromY, size, CV_32FC1);
    cv::Mat toAcross = Strip(toX, size, CV_32FC1), toDown = Strip(toY, size, CV_32FC1);
    const int last = field.cols - 1;
    const float back = mix, ahead = 1.0f - mix;
    for (int row = 0; row < region.height; ++row) {
        const int y = region.y + row;
        int top = 0;
        float down = 0.0f;
        sampleAt((float(y) + 0.5f) / downScale - 0.5f, field.rows, top, down);
        const cv::Vec2f* above = field.ptr<cv::Vec2f>(top);
        const cv::Vec2f* below = field.ptr<cv::Vec2f>(std::min(top + 1, field.rows - 1));
        // The flow between the two rows, in this plane's pixels, at the samples the region reads.
        const int lastRead = region.width > 0 ? std::min(columnFirst[region.width - 1] + 1, last) : -1;
        for (int c = region.width > 0 ? columnFirst[0] : 0; c <= lastRead; ++c) {
            fieldAcross[c] = (above[c][0] + (below[c][0] - above[c][0]) * down) * acrossScale;
            fieldDown[c] = (above[c][1] + (below[c][1] - above[c][1]) * down) * downScale;
        }
        for (int column = 0; column < region.width; ++column) {
            const int left = columnFirst[column], right = std::min(left + 1, last);
            const float weight = columnWeight[column];
            rowAcross[column] = fieldAcross[left] + (fieldAcross[right] - fieldAcross[left]) * weight;
            rowDown[column] = fieldDown[left] + (fieldDown[right] - fieldDown[left]) * weight;
        }
        float* fromXs = fromAcross.ptr<float>(row);
        float* fromYs = fromDown.ptr<float>(row);
        float* toXs = toAcross.ptr<float>(row);
        float* toYs = toDown.ptr<float>(row);
        const float x0 = float(region.x), at = float(y);
        for (int column = 0; column < region.width; ++column) {
            const float x = x0 + float(column);
            fromXs[column] = x - back * rowAcross[column];
            fromYs[column] = at - back * rowDown[column];
            toXs[column] = x + ahead * rowAcross[column];
            toYs[column] = at + ahead * rowDown[column];
        }
    }
    cv::convertMaps(fromAcross, fromDown, wholeFrom, fractionFrom, CV_16SC2);
    cv::convertMaps(toAcross, toDown, wholeTo, fractionTo, CV_16SC2);
}

// Which tiles of the luma move by more than kStillPixels somewhere, tiles of kTileSide in rows
// of `across` tiles: the largest motion, in luma pixels, at the flow samples around each tile.
std::vector<bool>& MovingTiles(const cv::Mat& field, int width, int height, int across, int down)
{
    thread_local std::vector<bool> moving;
    moving.assign(std::size_t(across) * std::size_t(down), false);
    const float acrossScale = float(width) / float(field.cols);
    const float downScale = float(height) / float(field.rows);
    for (int ty = 0; ty < down; ++ty) {
        const int firstRow = std::max(int(float(ty * kTileSide) / downScale) - 1, 0);
        const int lastRow = std::min(int(float((ty + 1) * kTileSide) / downScale) + 1, field.rows - 1);
        for (int tx = 0; tx < across; ++tx) {
            const int firstColumn = std::max(int(float(tx * kTileSide) / acrossScale) - 1, 0);
            const int lastColumn = std::min(int(float((tx + 1) * kTileSide) / acrossScale) + 1, field.cols - 1);
            float most = 0.0f;
            for (int r = firstRow; r <= lastRow; ++r) {
                const cv::Vec2f* motion = field.ptr<cv::Vec2f>(r);
                for (int c = firstColumn; c <= lastColumn; ++c)
                    most = std::max({most, std::abs(motion[c][0]) * acrossScale, std::abs(motion[c][1]) * downScale});
            }
            moving[std::size_t(ty) * across + tx] = most > kStillPixels;
        }
    }
    return moving;
}


// What the flow makes of two pictures.
enum class Flow {
    // Too small to measure, or alike: a mix cannot show them twice.
    Alike,
    // The flow explains too little of their difference: a shot change, a flash.
    NotFound,
    // The field is in the thread's scratch.
    Found,
};

cv::Size FlowSizeOf(const AVFrame& frame)
{
    const int factor = (frame.width + kFlowWidth - 1) / kFlowWidth;
    return cv::Size((frame.width + factor - 1) / factor, (frame.height + factor - 1) / factor);
}

// The flow from `from` to `to`, two handled pictures of one format and size, into the thread's
// scratch (field, the lumas and their difference at the flow's size); OpenCV may raise.
Flow MeasureFlow(const AVPixFmtDescriptor* description, const AVFrame& from, const AVFrame& to)
{
    const int depth = description->comp[0].depth;
    const int type = depth > 8 ? CV_16UC1 : CV_8UC1;
    const cv::Size flowSize = FlowSizeOf(from);
    if (flowSize.width < kSmallestFlowSide || flowSize.height < kSmallestFlowSide) return Flow::Alike;

    UseCallingThreadOnly();
    Scratch& s = scratch;
    const Plane luma = PlaneOf(*description, from, 0);
    FlowLuma(View(from, 0, luma, type), depth, flowSize, s.grayFrom);
    FlowLuma(View(to, 0, luma, type), depth, flowSize, s.grayTo);
    cv::absdiff(s.grayFrom, s.grayTo, s.difference);
    cv::resize(s.difference, s.blocks,
               cv::Size((flowSize.width + kBlockSide - 1) / kBlockSide, (flowSize.height + kBlockSide - 1) / kBlockSide),
               0, 0, cv::INTER_AREA);
    double mostDifferent = 0.0;
    cv::minMaxLoc(s.blocks, nullptr, &mostDifferent);
    if (mostDifferent <= kAlikeLevels) return Flow::Alike;

    if (!s.flow) s.flow = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST);
    // DIS starts from the field it is given when it has the size: always from none, so that a
    // picture never depends on the one made before it.
    s.field.release();
    s.flow->calc(s.grayFrom, s.grayTo, s.field);
    Scratch::MapsOf maps = s.Maps(flowSize, CV_8UC1);
    MapsAlong(s.field, flowSize.width, flowSize.height, cv::Rect(cv::Point(), flowSize), 0.0f, maps.wholeFrom,
              maps.fractionFrom, maps.wholeTo, maps.fractionTo);
    cv::remap(s.grayTo, maps.warpedTo, maps.wholeTo, maps.fractionTo, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::absdiff(maps.warpedTo, s.grayFrom, maps.warpedTo);
    const int changed = cv::countNonZero(s.difference > kChangedLevels);
    const int unexplained = cv::countNonZero(maps.warpedTo > kChangedLevels);
    return double(unexplained) > kFoundShare * double(changed) ? Flow::NotFound : Flow::Found;
}

// MotionInterpolator::Motion for pictures it handles; OpenCV may raise.
float MotionOf(const AVPixFmtDescriptor* description, const AVFrame& from, const AVFrame& to)
{
    switch (MeasureFlow(description, from, to)) {
    case Flow::Alike: return 0.0f;
    case Flow::NotFound: return std::numeric_limits<float>::infinity();
    case Flow::Found: break;
    }
    const Scratch& s = scratch;
    const float scale = float(from.width) / float(s.field.cols);
    thread_local std::vector<float> lengths;
    lengths.clear();
    for (int row = 0; row < s.field.rows; ++row) {
        const cv::Vec2f* motion = s.field.ptr<cv::Vec2f>(row);
        const std::uint8_t* difference = s.difference.ptr<std::uint8_t>(row);
        for (int column = 0; column < s.field.cols; ++column)
            if (difference[column] > kChangedLevels)
                lengths.push_back(std::hypot(motion[column][0], motion[column][1]) * scale);
    }
    if (lengths.empty()) return 0.0f;
    const auto at = lengths.begin() + std::ptrdiff_t(double(lengths.size() - 1) * kMotionShare);
    std::nth_element(lengths.begin(), at, lengths.end());
    return *at;
}

// MotionInterpolator::Interpolate for pictures it handles; OpenCV may raise.
FramePtr AlongTheMotion(const AVPixFmtDescriptor* description, const AVFrame& from, const AVFrame& to, float mix)
{
    if (MeasureFlow(description, from, to) != Flow::Found) return nullptr;
    const int type = description->comp[0].depth > 8 ? CV_16UC1 : CV_8UC1;
    Scratch& s = scratch;

    const int tilesAcross = (from.width + kTileSide - 1) / kTileSide;
    const int tilesDown = (from.height + kTileSide - 1) / kTileSide;
    const std::vector<bool>& moving = MovingTiles(s.field, from.width, from.height, tilesAcross, tilesDown);
    FramePtr made = NewFrameLike(from);
    // The planes by size: the luma's (and the alpha's), then the chroma's.
    std::vector<int> planesOf[2];
    for (int p = 0; p < description->nb_components; ++p) planesOf[PlaneOf(*description, from, p).sizeClass].push_back(p);
    // Runs of tiles alike in motion along each row of tiles, each in one go, their maps made
    // once for all the planes of a size.
    for (int ty = 0; ty < tilesDown; ++ty) {
        for (int first = 0; first < tilesAcross;) {
            const bool moves = moving[std::size_t(ty) * tilesAcross + first];
            int end = first + 1;
            while (end < tilesAcross && moving[std::size_t(ty) * tilesAcross + end] == moves) ++end;
            for (int c = 0; c < 2; ++c) {
                if (planesOf[c].empty()) continue;
                const Plane plane = PlaneOf(*description, from, planesOf[c].front());
                const int shiftX = c == 1 ? description->log2_chroma_w : 0;
                const int shiftY = c == 1 ? description->log2_chroma_h : 0;
                const int left = (first * kTileSide) >> shiftX, top = (ty * kTileSide) >> shiftY;
                const cv::Rect region(cv::Point(left, top),
                                      cv::Point(std::min((end * kTileSide) >> shiftX, plane.width),
                                                std::min(((ty + 1) * kTileSide) >> shiftY, plane.height)));
                if (region.width <= 0 || region.height <= 0) continue;
                Scratch::MapsOf maps = s.Maps(region.size(), type);
                if (moves)
                    MapsAlong(s.field, plane.width, plane.height, region, mix, maps.wholeFrom, maps.fractionFrom,
                              maps.wholeTo, maps.fractionTo);
                for (const int p : planesOf[c]) {
                    const cv::Mat fromPlane = View(from, p, plane, type), toPlane = View(to, p, plane, type);
                    cv::Mat destination = View(*made, p, plane, type)(region);
                    if (!moves) {
                        cv::addWeighted(fromPlane(region), 1.0 - double(mix), toPlane(region), double(mix), 0.0,
                                        destination);
                        continue;
                    }
                    cv::remap(fromPlane, maps.warpedFrom, maps.wholeFrom, maps.fractionFrom, cv::INTER_LINEAR,
                              cv::BORDER_REPLICATE);
                    cv::remap(toPlane, maps.warpedTo, maps.wholeTo, maps.fractionTo, cv::INTER_LINEAR,
                              cv::BORDER_REPLICATE);
                    cv::addWeighted(maps.warpedFrom, 1.0 - double(mix), maps.warpedTo, double(mix), 0.0, destination);
                }
            }
            first = end;
        }
    }
    return made;
}

} // namespace

bool MotionInterpolator::Handles(int format)
{
    return HandledDescriptor(format) != nullptr;
}

FramePtr MotionInterpolator::Interpolate(const AVFrame& from, const AVFrame& to, float mix)
{
    const AVPixFmtDescriptor* description = HandledPair(from, to);
    // At a transition's first frame the picture is the outgoing one, which the dissolve gives as it is.
    if (description == nullptr || mix <= 0.0f) return nullptr;
    try {
        return AlongTheMotion(description, from, to, mix);
    } catch (const cv::Exception&) {
        // OpenCV refused the pictures (too small for its pyramid, ...): no motion found.
        return nullptr;
    }
}

float MotionInterpolator::Motion(const AVFrame& from, const AVFrame& to)
{
    const AVPixFmtDescriptor* description = HandledPair(from, to);
    if (description == nullptr) return std::numeric_limits<float>::infinity();
    try {
        return MotionOf(description, from, to);
    } catch (const cv::Exception&) {
        return std::numeric_limits<float>::infinity();
    }
}

FramePtr MotionInterpolator::Dissolve(const AVFrame& from, const AVFrame& to, float mix)
{
    const AVPixFmtDescriptor* description = HandledPair(from, to);
    if (description == nullptr) return nullptr;
    const int type = description->comp[0].depth > 8 ? CV_16UC1 : CV_8UC1;
    FramePtr made = NewFrameLike(from);
    for (int p = 0; p < description->nb_components; ++p) {
        const Plane plane = PlaneOf(*description, from, p);
        cv::Mat destination = View(*made, p, plane, type);
        cv::addWeighted(View(from, p, plane, type), 1.0 - double(mix), View(to, p, plane, type), double(mix), 0.0,
                        destination);
    }
    return made;
}

} // namespace media
