// Captions in SubRip (.srt) or WebVTT (.vtt): cues with a start, an end and their text, kept
// with everything else the file says (a WebVTT header, styles, notes, cue identifiers and
// settings) so that writing it back changes nothing but the times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tessera.h>

namespace KerfixTool {

class CaptionFile {
public:
    enum class Format { Srt, Vtt };

    struct Cue {
        // Blocks before the cue that are not cues (WebVTT NOTE blocks), as written.
        std::string preamble;
        // SRT: ignored (cues are numbered anew); WebVTT: the optional identifier line.
        std::string identifier;
        tessera::TickTime start;
        tessera::TickTime end;
        // What follows the end time on the timing line (WebVTT cue settings, SRT positions).
        std::string settings;
        // The cue's text lines, joined by "\n".
        std::string text;
    };

    Format format = Format::Srt;
    // WebVTT: everything before the first cue ("WEBVTT" line, STYLE and REGION blocks).
    std::string header;
    std::vector<Cue> cues;

    // The format by the file's extension (.srt or .vtt); raises ToolError (usage) for others.
    static Format FormatOf(const std::string& path);
    // Raises ToolError (bad input) naming the line it cannot read.
    static CaptionFile Read(const std::string& path);
    static CaptionFile Parse(std::string_view text, Format format, const std::string& name);
    // Times are written to the millisecond, rounded to the nearest.
    std::string Write() const;
};

} // namespace KerfixTool
