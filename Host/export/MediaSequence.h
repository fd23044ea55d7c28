// A sequence made from a media file, as an editor would lay it out: one video track with the
// file's picture and one audio track per audio stream (or per stream chosen), each a single
// clip from the first frame, the clips linked; sound that lasts beyond the picture ends with
// it. The sequence takes the file's frame size and frame rate, the first audio stream's sample
// rate and the channel count of its widest audio stream; each track's sound keeps its own
// stream's channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/MediaInfo.h"
#include "media/MediaWriter.h"
#include "spindle/Sequence.h"

namespace exporting {

struct MediaSequence {
    // What the file holds, of its audio streams those `audioStreams` chooses by their place
    // among them (0 the first, as FFmpeg's a:0); empty takes them all. Raises media::MediaError
    // when the file cannot be read or has no audio stream at a place chosen.
    static media::MediaInfo Probe(const std::string& path, const std::vector<std::int32_t>& audioStreams = {});
    // Of what a probe found, the audio streams `audioStreams` chooses, as Probe.
    static media::MediaInfo Choose(media::MediaInfo probed, const std::vector<std::int32_t>& audioStreams);
    // Probes and opens the file, as Probe; each stream with as many channels as it will be
    // written with (AudioEncodings with `audioCodec`).
    static MediaSequence Open(const std::string& path, const std::vector<std::int32_t>& audioStreams = {},
                              const std::string& audioCodec = "");
    // Opens the file that `info` (as Probe gave it) describes, without probing it again.
    static MediaSequence Open(media::MediaInfo info, const std::string& audioCodec = "");

    // What an export of the sequence of `info` keeps of the file: the picture's properties, one
    // audio stream per track with its stream's channels, language and title, the container's
    // tags and chapters, its attachments and cover pictures and, when asked, its subtitle
    // streams, each read whole (the subtitles' and the chapters' times still the file's); the
    // sound in kind, or as `audioCodec` names it (AudioEncodings).
    // Returns what it leaves out or changes (bits past 8, a sample rate, channels past what the
    // codec holds), each a sentence for the user.
    static std::vector<std::string> Describe(const media::MediaInfo& info, bool subtitles,
                                             media::MediaWriterSettings& settings, const std::string& audioCodec = "");
    // How each audio stream of `info` is written: in kind, or as `audioCodec` (one of
    // media::AudioEncoding::Names()) when given. Raises media::MediaError naming a stream that
    // cannot be written so, and the names to choose from.
    static std::vector<media::AudioEncoding> AudioEncodings(const media::MediaInfo& info,
                                                            const std::string& audioCodec = "");

    hubkit::classref::InterfaceRef<spindle::Sequence> sequence;
    media::MediaInfo info;
};

} // namespace exporting
