/*
 * Holds the input of a carve and answers questions about it. Open fills one of two sets of
 * members: `probed`, `described` and, if there are pictures, `video` for a media file, or `layout`
 * for a .otio timeline. Methods that differ between the two test `layout` and then dereference
 * `probed` or `described` unchecked, so they rely on Open having built the object. MakeSequence
 * lays the input out for a carve, and Capture turns the carved sequence back into a timeline with
 * the names the input had.
 */
#include "CarveInput.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "media/MediaError.h"
#include "media/MediaProbe.h"
#include "media/MediaWriter.h"
#include "ToolError.h"
#include "timeline/MediaCatalog.h"
#include "timeline/OtioReader.h"
#include "timeline/SequenceBuilder.h"
#include "timeline/SequenceCapture.h"

namespace KerfixTool {

// Goes by the name alone, whatever its case: "Cut.OTIO" is a timeline, "cut.otio.mov" is not.
bool CarveInput::IsTimelinePath(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // std::tolower is undefined for negative values other than EOF, so each character passes
    // through unsigned char first.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".otio";
}

CarveInput CarveInput::Open(const std::string& path, std::vector<std::int32_t> audioStreams, std::string audioCodec)
{
    CarveInput input(path);
    input.audioCodec = std::move(audioCodec);
    if (!IsTimelinePath(path)) {
        // Read once: the sequences, the checks, the export's and the timelines' descriptions all
        // start from it.
        media::MediaInfo whole = media::MediaProbe::Probe(path);
        // Has to run before the next line, which moves `whole` away. It is given the full probe,
        // before the audio streams are chosen.
        input.described = timeline::MediaCatalog::Describe(whole);
        input.probed = exporting::MediaSequence::Choose(std::move(whole), audioStreams);
        input.startTimecode = input.probed->startTimecode;
        input.video = input.probed->video;
        return input;
    }
    // A timeline's tracks are its own; it has no streams to choose from.
    if (!audioStreams.empty())
        throw ToolError(kExitUsage,
                        path + ": --audio-stream chooses streams of a media file, not tracks of a timeline");
    if (!input.audioCodec.empty())
        throw ToolError(kExitUsage, path + ": --audio-codec chooses how a media file's streams are written; a "
                                           "timeline's mix is written as the output's container takes it (AAC, "
                                           "24-bit PCM in .wav and .aiff, 24-bit FLAC in .flac)");
    input.layout = timeline::OtioReader::Read(path);
    input.startTimecode = input.layout->startTimecode;
    return input;
}

std::vector<std::string> CarveInput::Files() const
{
    std::vector<std::string> files{path};
    if (layout)
        for (const auto& [mediaPath, media] : layout->media) files.push_back(mediaPath);
    return files;
}

std::vector<timeline::Timeline::Media> CarveInput::DescribeMedia() const
{
    if (!layout) return {*described};
    // Hides the member of the same name, which stays empty for a timeline.
    std::vector<timeline::Timeline::Media> described;
    for (const auto& [mediaPath, media] : layout->media) described.push_back(media);
    return described;
}

media::VideoEncoding CarveInput::ChooseVideoEncoding(const std::string& codecName) const
{
    // A codec asked for by name wins, even without pictures, when a default VideoStreamInfo stands
    // in. With no name, `video` is empty for a timeline and for a media file without pictures, and
    // both get H.264.
    if (!codecName.empty()) return media::VideoEncoding::Named(codecName, video.value_or(media::VideoStreamInfo()));
    if (!video) return media::VideoEncoding::H264();
    return media::VideoEncoding::Following(path, video->streamIndex);
}

hubkit::classref::InterfaceRef<spindle::Sequence> CarveInput::MakeSequence() const
{
    if (layout) return timeline::SequenceBuilder::Build(*layout);
    return exporting::MediaSequence::Open(*probed, audioCodec).sequence;
}

std::vector<std::string> CarveInput::DescribeOutput(bool subtitles, bool picture,
                                                   media::MediaWriterSettings& settings) const
{
    if (layout) return {};
    // Works on a copy, because dropping the video for an export of sound alone must leave `probed`
    // whole for later calls.
    media::MediaInfo info = *probed;
    if (!picture) info.video.reset();
    return exporting::MediaSequence::Describe(info, subtitles && picture, settings, audioCodec);
}

// Works out how each stream would be written, then checks the number of streams against the
// container, then each encoding in turn. The first failure throws, so the user hears of one
// problem at a time.
void CarveInput::CheckAudioOutput(const std::string& output) const
{
    if (layout) return;
    const media::MediaInfo& info = *probed;
    std::vector<media::AudioEncoding> encodings;
    try {
        encodings = exporting::MediaSequence::AudioEncodings(info, audioCodec);
    } catch (const media::MediaError& e) {
        // Nothing wrong with the file: it asks for a choice.
        throw ToolError(kExitUsage, e.what());
    }
    const std::string extension = std::filesystem::path(output).extension().string();
    if (encodings.size() > media::MediaWriter::AudioStreamsHeld(output))
        throw ToolError(kExitUsage, output + ": a " + extension + " file holds one audio stream, and " + path +
                                        " has " + std::to_string(encodings.size()) +
                                        "; choose one with --audio-stream N, or write .mov or .mkv to keep them all");
    for (std::size_t i = 0; i < encodings.size(); ++i) {
        // A result that tests true means the container takes this encoding; the rest of the loop
        // body only builds the error.
        if (media::MediaWriter::AudioEncodingFor(output, encodings[i])) continue;
        std::string holding;
        const std::vector<std::string> extensions = media::MediaWriter::ExtensionsHolding(encodings[i]);
        // Joins the extensions as a sentence would: two give "a and b", three give "a, b and c".
        // With none, `holding` stays empty and the message below suggests another codec only.
        for (std::size_t e = 0; e < extensions.size(); ++e)
            holding += (e == 0 ? "" : e + 1 == extensions.size() ? " and " : ", ") + extensions[e];
        throw ToolError(kExitUsage,
                        output + ": a " + extension + " file cannot hold " + encodings[i].Describe() + " (audio stream #" +
                            std::to_string(info.audio[i].streamIndex) + " of " + path + ")" +
                            (holding.empty() ? "; no output type holds it: choose another codec with --audio-codec"
                                             : "; " + holding + (extensions.size() == 1 ? " holds" : " hold") +
                                                   " it; name the output so, or choose another codec with --audio-codec"));
    }
}

// For each piece, searches from the clip that named the previous one, so the whole pass moves
// forward once. A piece that no clip matches keeps the name it had and leaves the search position
// alone.
void CarveInput::NameAfterOriginals(timeline::Timeline::Track& carved, const timeline::Timeline::Track& original)
{
    // Both in time order, which a carve keeps: each piece plays part of the clip it came from.
    std::size_t from = 0;
    for (timeline::Timeline::Clip& piece : carved.clips) {
        for (std::size_t i = from; i < original.clips.size(); ++i) {
            const timeline::Timeline::Clip& clip = original.clips[i];
            // A piece belongs to a clip of the same file whose source range holds its first
            // moment, end excluded: a clip from 10 s lasting 5 s takes a piece starting at 12 s,
            // but not one at 15 s.
            if (clip.path != piece.path || piece.sourceIn < clip.sourceIn || !(piece.sourceIn < clip.sourceIn + clip.duration))
                continue;
            piece.name = clip.name;
            // Stays on this clip instead of moving past it, since a cut inside a clip leaves
            // several pieces that all need its name.
            from = i;
            break;
        }
    }
}

timeline::Timeline CarveInput::Capture(const hubkit::classref::InterfaceRef<spindle::ISequence>& carved) const
{
    if (!layout) {
        timeline::Timeline captured = timeline::SequenceCapture::Capture(carved, {{path, *described}});
        captured.name = std::filesystem::path(path).stem().string();
        return captured;
    }
    timeline::Timeline captured = timeline::SequenceCapture::Capture(carved, layout->media);
    captured.name = layout->name;
    std::vector<timeline::Timeline::Track> ordered;
    // Walking the input's tracks gives the result their order. A track missing from the capture is
    // skipped, and a captured track with no counterpart here is dropped when `ordered` replaces
    // the list.
    for (const timeline::Timeline::Track& original : layout->tracks) {
        const auto found =
            std::find_if(captured.tracks.begin(), captured.tracks.end(), [&](const timeline::Timeline::Track& t) {
                return t.kind == original.kind && t.groupIndex == original.groupIndex;
            });
        if (found == captured.tracks.end()) continue;
        found->name = original.name;
        // Names the clips while `found` still owns them; the next line moves the track out.
        NameAfterOriginals(*found, original);
        ordered.push_back(std::move(*found));
    }
    captured.tracks = std::move(ordered);
    return captured;
}

} // namespace KerfixTool
