// Small pictures of a sequence for the report, rendered by the host's sequence renderer (the
// same picture the export encodes: top-most track, dissolves included) and turned into RGB.
#pragma once

#include <cstdint>
#include <vector>

#include <luxel.h>
#include <spindle.h>

namespace KerfixTool {

class ThumbnailRenderer {
public:
    struct Picture {
        std::int32_t width = 0;
        std::int32_t height = 0;
        // Rows of width × 3 bytes.
        std::vector<std::uint8_t> rgb;
    };

    // Pictures `width` pixels wide, as tall as the sequence's shape makes them.
    ThumbnailRenderer(const hubkit::classref::InterfaceRef<spindle::ISequence>& sequence, std::int32_t width);

    // The sequence's picture at `time`; empty (width 0) when it cannot be rendered.
    Picture Render(const tessera::TickTime& time) const;

private:
    hubkit::classref::InterfaceRef<luxel::IAcceleratedSequenceRenderer> renderer;
    plinth::FrameRect size;
};

} // namespace KerfixTool
