// How a video source decodes its pictures.
#pragma once

namespace media {

enum class Decoding {
    // Every picture as the codec defines it, packed in full colour: for the export.
    Exact,
    // Decoded and scaled as Exact, but pictures scaled to another size keep their luma only,
    // with neutral colour: the action curve reads nothing else, so its values are the same
    // as from Exact pictures, for less work. Never for pictures that are shown or exported.
    ExactLumaOnly,
    // Close enough for the action curve, and cheaper: without the in-loop deblocking filter
    // (H.264, HEVC, VP8 and the other codecs that honour it), and at half or a quarter of the
    // size where the codec can decode at reduced resolution and the picture stays at least
    // kFastDecodingMinWidth wide; pictures scaled to another size keep their luma only, with
    // neutral colour, and 8-bit luma is shrunk by our own area average (AreaScaler), a level
    // off the exact scaling at most. Pictures drift from the exact ones until the next keyframe.
    Fast,
};

// The narrowest picture that fast decoding reduces to: the width the action curve is measured at.
inline constexpr int kFastDecodingMinWidth = 512;

} // namespace media
