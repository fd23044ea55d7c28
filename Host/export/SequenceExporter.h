// Renders a sequence's span to a media file: the picture through the host's render frame
// (decoding, scaling and cross-dissolves on the render threads), the sound through the
// host's audio generator (mix and crossfades), encoded by media::MediaWriter. The video has
// one frame per frame of its tracks; the audio covers exactly the same time.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <spindle.h>

#include "luxel/TransitionRendering.h"
#include "media/MediaWriter.h"

namespace exporting {

class ExportCancelled : public std::runtime_error {
public:
    ExportCancelled() : std::runtime_error("export cancelled") {}
};

class SequenceExporter {
public:
    // `transitions`: how the video transitions are rendered.
    explicit SequenceExporter(hubkit::classref::InterfaceRef<spindle::ISequence> sequence,
                              luxel::TransitionRendering transitions = luxel::TransitionRendering::Motion);

    // Writes the file at `path` (its extension chooses the container; one of sound alone gets
    // the sound of the span the video covers). The size, frame rate and
    // sample rate of `settings` are taken from the sequence; the encoder settings, picture
    // properties, tags and subtitle streams (their events in sequence time) are used as given.
    // With an audio stream in `settings` for each audio track, stream i carries track i alone,
    // at that stream's channel count; with none, one stream mixes all the tracks at the
    // sequence's. `progress` receives 0 to 1 on the calling thread. Raises media::MediaError
    // when the file cannot be written and ExportCancelled when `cancelled` is set; either way
    // the partial file is removed. Returns what the output could not keep
    // (media::MediaWriter::GetNotes).
    std::vector<std::string> Export(const std::string& path, media::MediaWriterSettings settings,
                                    const std::function<void(float)>& progress, const std::atomic<bool>& cancelled);

    // End of what is exported: the end of the video tracks (the audio is trimmed or padded to
    // match), or of the sequence when it has no video.
    tessera::TickTime EndTime() const;
    // Frames exported: every frame that starts before EndTime().
    std::int64_t FrameCount() const;

private:
    hubkit::classref::InterfaceRef<spindle::ISequence> sequence;
    luxel::TransitionRendering transitions;
};

} // namespace exporting
