// The picture between two decoded pictures along the motion from one to the other, so that a
// transition between pictures a frame or so apart shows one moving picture, not both at once:
// the optical flow (OpenCV's DIS) is measured on the luma at a reduced size, each picture is
// warped part of the way along it and the two are mixed. It works on the pictures' own planes,
// 8 to 16 bits a sample, alpha included, so nothing is lost to a conversion.
#pragma once

#include "media/FfmpegPointers.h"

struct AVFrame;

namespace media {

class MotionInterpolator {
public:
    // Whether pictures of FFmpeg pixel format `format` are handled: planar YUV, with or without
    // alpha, each component in a plane of its own, 8 to 16 bits a sample, little-endian.
    static bool Handles(int format);

    // The picture at `mix` (0 `from`, 1 `to`) of the way along the motion from `from` to `to`,
    // two pictures of one handled format and size. Null where a plain dissolve shows them as
    // well (at `mix` 0; where they are alike, so a mix cannot show a double image) or the
    // motion is not found (a shot change, a flash). Thread-safe; the same pictures always give the same bytes.
    static FramePtr Interpolate(const AVFrame& from, const AVFrame& to, float mix);

    // How far what changes between `from` and `to` moves, in pixels of the pictures: the 95th
    // percentile of the flow's length over the pixels that change; 0 where they are alike,
    // infinity where no motion is found or the pictures are not two of one handled format and
    // size. Thread-safe and deterministic.
    static float Motion(const AVFrame& from, const AVFrame& to);

    // The plain dissolve of `from` into `to` at `mix`, plane by plane in their own depth.
    static FramePtr Dissolve(const AVFrame& from, const AVFrame& to, float mix);
};

} // namespace media
