// Every timeline the tool writes, checked by xmllint where it is XML and read back by a reader
// of its format (the OTIO reader; for xmeml, FCPXML and MLT, readers here that lay out clips,
// transitions and entries as those programs do), plays each input frame exactly where the time
// map sends it, on every video track, and no frame the map removed; each audio track plays its
// own stream of the source, and the sound where the map's audio edits send it (in samples in
// OTIO, rounded to frames in the others). melt renders each MLT file, and every frame of its
// render is read by the frame number burnt into the source. Over the timelines editors
// hand over: a file with two audio streams, a dissolve of the editor's own, one take split
// into 1 s clips, a drop-frame source at 01:00:00;00, a phone's clip at a variable rate (in
// OTIO, the one format whose reader conforms it as the carve does), a timeline of clips at
// 23.976, 26.777 and 29.97 fps drop-frame, each carved shorter and longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "TestClips.h"
#include "media/MediaProbe.h"
#include "timeline/MediaUrl.h"
#include "timeline/OtioReader.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessera::FrameRate;
using tessera::TickTime;

// What a track shows at one frame of the timeline: the file, the stream (-1: the track's
// kind's first) and the file's frame.
struct Shown {
    std::string path;
    std::int32_t stream = -1;
    std::int64_t frame = 0;
    bool operator==(const Shown& other) const { return path == other.path && frame == other.frame; }
};

// A track as frames of the timeline; nothing where it has a gap.
struct FrameTrack {
    bool video = true;
    std::string name;
    std::vector<std::optional<Shown>> frames;
    // The frames inside a transition (where the reader knows them): the outgoing and the
    // incoming frame it mixes.
    std::map<std::int64_t, std::pair<Shown, Shown>> blends;

    void Play(std::int64_t at, std::int64_t length, const std::string& path, std::int32_t stream, std::int64_t from)
    {
        if (at + length > std::int64_t(frames.size())) frames.resize(std::size_t(at + length));
        for (std::int64_t i = 0; i < length; ++i) frames[std::size_t(at + i)] = Shown{path, stream, from + i};
    }
    std::optional<Shown> At(std::int64_t frame) const
    {
        return frame >= 0 && frame < std::int64_t(frames.size()) ? frames[std::size_t(frame)] : std::nullopt;
    }
};

std::string Absolute(const std::string& path)
{
    return fs::weakly_canonical(path).string();
}

std::int64_t Number(const pugi::xml_node& node, const char* child)
{
    return std::stoll(node.child_value(child));
}

// "1001/30000s" in frames of `rate`.
std::int64_t FcpxmlFrames(const std::string& time, const FrameRate& rate)
{
    const std::size_t slash = time.find('/');
    const long double numerator = std::stold(time.substr(0, slash == std::string::npos ? time.size() - 1 : slash));
    const long double denominator =
        slash == std::string::npos ? 1.0L : std::stold(time.substr(slash + 1, time.size() - slash - 2));
    return std::llroundl(numerator / denominator * rate.GetFramesPerSecond());
}

std::vector<FrameTrack> ReadOtio(const std::string& path, const FrameRate& rate)
{
    const timeline::Timeline read = timeline::OtioReader::Read(path);
    std::vector<FrameTrack> tracks;
    for (const timeline::Timeline::Track& track : read.tracks) {
        FrameTrack& frames = tracks.emplace_back();
        frames.video = track.kind == timeline::TrackKind::Video;
        frames.name = track.name;
        for (const timeline::Timeline::Clip& clip : track.clips) {
            if (frames.video)
                EXPECT_EQ(clip.start, clip.start.AlignToFrame(rate)) << path << ": a picture starts between frames";
            frames.Play(clip.start.AlignToNearestFrame(rate).ToFrame64(rate),
                        clip.duration.AlignToNearestFrame(rate).ToFrame64(rate), Absolute(clip.path), clip.stream,
                        clip.sourceIn.AlignToNearestFrame(rate).ToFrame64(rate));
        }
    }
    return tracks;
}

// Each clipitem from the cut at its head to the cut at its tail (a transition's middle);
// `in` counts from the transition's start where one leads in.
std::vector<FrameTrack> ReadXmeml(const std::string& path)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(path.c_str())) << path;
    std::vector<FrameTrack> tracks;
    std::map<std::string, std::string> files;
    for (const char* kind : {"video", "audio"})
        for (const pugi::xml_node track : document.select_node("/xmeml/sequence/media").node().child(kind).children("track")) {
            FrameTrack& frames = tracks.emplace_back();
            frames.video = kind == std::string("video");
            std::optional<std::pair<std::int64_t, std::int64_t>> lead;
            std::int64_t pendingCut = -1;
            for (const pugi::xml_node item : track.children()) {
                const std::string name = item.name();
                if (name == "transitionitem") {
                    lead = std::make_pair(Number(item, "start"), Number(item, "end"));
                    pendingCut = (lead->first + lead->second) / 2;
                    continue;
                }
                if (name != "clipitem") continue;
                const pugi::xml_node file = item.child("file");
                if (file.child("pathurl"))
                    files[file.attribute("id").value()] =
                        Absolute(timeline::MediaUrl::ToPath(file.child_value("pathurl"), "/"));
                const std::int64_t start = Number(item, "start") < 0 ? pendingCut : Number(item, "start");
                const std::int64_t readFrom = Number(item, "start") < 0 ? lead->first : start;
                std::int64_t end = Number(item, "end");
                if (end < 0) {
                    const pugi::xml_node next = item.next_sibling("transitionitem");
                    end = (Number(next, "start") + Number(next, "end")) / 2;
                }
                const std::int32_t stream =
                    frames.video ? -1 : std::int32_t(Number(item.child("sourcetrack"), "trackindex"));
                frames.Play(start, end - start, files[file.attribute("id").value()], stream,
                            Number(item, "in") + (start - readFrom));
                lead.reset();
            }
        }
    return tracks;
}

// The primary storyline and the lanes hung from its first item, each asset-clip at its offset;
// the audio lanes' stream as the subrole's number.
std::vector<FrameTrack> ReadFcpxml(const std::string& path, const FrameRate& rate)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(path.c_str())) << path;
    std::map<std::string, std::pair<std::string, std::int64_t>> assets;
    for (const pugi::xml_node asset : document.select_node("/fcpxml/resources").node().children("asset"))
        assets[asset.attribute("id").value()] = {
            Absolute(timeline::MediaUrl::ToPath(asset.child("media-rep").attribute("src").value(), "/")),
            FcpxmlFrames(asset.attribute("start").value(), rate)};
    std::vector<FrameTrack> tracks;
    const auto read = [&](const pugi::xml_node spine, bool video) {
        FrameTrack& frames = tracks.emplace_back();
        frames.video = video;
        for (const pugi::xml_node clip : spine.children("asset-clip")) {
            const auto& [file, assetStart] = assets[clip.attribute("ref").value()];
            const std::string role = clip.attribute("audioRole").value();
            const std::int32_t stream = video ? -1 : std::stoi(role.substr(role.rfind('-') + 1));
            frames.Play(FcpxmlFrames(clip.attribute("offset").value(), rate),
                        FcpxmlFrames(clip.attribute("duration").value(), rate), file, stream,
                        FcpxmlFrames(clip.attribute("start").value(), rate) - assetStart);
        }
    };
    const pugi::xml_node spine = document.select_node("//sequence/spine").node();
    read(spine, spine.child("asset-clip").attribute("srcEnable").value() != std::string("audio"));
    for (const pugi::xml_node lane : spine.first_child().children("spine")) read(lane, lane.attribute("lane").as_int() > 0);
    return tracks;
}

// melt's reading: each playlist's entries and blanks in order; a transition tractor shows its
// outgoing track up to its middle, its incoming one after.
std::vector<FrameTrack> ReadMlt(const std::string& path)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(path.c_str())) << path;
    const pugi::xml_node root = document.child("mlt");
    std::map<std::string, std::pair<std::string, std::int32_t>> producers;
    for (const pugi::xml_node producer : root.children("producer")) {
        const pugi::xml_node index = producer.find_child_by_attribute("property", "name", "audio_index");
        producers[producer.attribute("id").value()] = {
            producer.find_child_by_attribute("property", "name", "resource").child_value(),
            index ? std::stoi(index.child_value()) : -1};
    }
    std::vector<FrameTrack> tracks;
    for (const pugi::xml_node playlist : root.children("playlist")) {
        if (playlist.attribute("id").value() == std::string("background")) continue;
        FrameTrack& frames = tracks.emplace_back();
        frames.video = playlist.find_child_by_attribute("property", "name", "shotcut:video");
        std::int64_t position = 0;
        for (const pugi::xml_node item : playlist.children()) {
            if (item.name() == std::string("blank")) position += item.attribute("length").as_llong();
            if (item.name() != std::string("entry")) continue;
            const std::string id = item.attribute("producer").value();
            const std::int64_t in = item.attribute("in").as_llong(), length = item.attribute("out").as_llong() - in + 1;
            if (const auto found = producers.find(id); found != producers.end()) {
                frames.Play(position, length, Absolute(found->second.first), found->second.second, in);
            } else {
                const pugi::xml_node tractor = root.find_child_by_attribute("tractor", "id", id.c_str());
                const pugi::xml_node outgoing = tractor.child("track"), incoming = outgoing.next_sibling("track");
                const std::int64_t half = length / 2;
                const auto shown = [&](const pugi::xml_node side, std::int64_t offset) {
                    const auto& [file, stream] = producers[side.attribute("producer").value()];
                    return Shown{Absolute(file), stream, side.attribute("in").as_llong() + offset};
                };
                for (const auto& [side, offset] : {std::pair{outgoing, std::int64_t(0)}, std::pair{incoming, half}}) {
                    const Shown first = shown(side, offset);
                    frames.Play(position + offset, half, first.path, first.stream, first.frame);
                }
                for (std::int64_t i = 0; i < length; ++i)
                    frames.blends[position + i] = {shown(outgoing, i), shown(incoming, i)};
            }
            position += length;
        }
    }
    return tracks;
}

struct InvariantCase {
    std::string name;
    // Makes the input in `folder` and answers its name.
    std::function<std::string(const KerfixTest::TemporaryFolder&)> make;
    // The video tracks of the input as frames, and each audio track's stream (FFmpeg's index).
    std::function<std::vector<FrameTrack>(const std::string& input, std::int64_t frames)> original;
    std::vector<std::int32_t> audioStreams;
    // The editor's dissolve on V1, in frames a side, which every format must keep whole.
    std::int64_t dissolveSide = 0;
    std::vector<std::string> formats = {"otio", "xml", "fcpxml", "mlt"};
};

// The lengths of the dissolves on the first video track of a written timeline, in frames.
std::multiset<std::int64_t> Dissolves(const std::string& format, const std::string& path, const FrameRate& rate)
{
    std::multiset<std::int64_t> lengths;
    if (format == "otio") {
        const json document = json::parse(std::ifstream(path));
        for (const json& item : document["tracks"]["children"][0]["children"])
            if (item["OTIO_SCHEMA"] == "Transition.1")
                lengths.insert(std::llround(
                    (item["in_offset"]["value"].get<double>() + item["out_offset"]["value"].get<double>()) *
                    rate.GetFramesPerSecond() / item["in_offset"]["rate"].get<double>()));
        return lengths;
    }
    pugi::xml_document document;
    document.load_file(path.c_str());
    if (format == "xml") {
        for (const pugi::xpath_node item : document.select_nodes("/xmeml/sequence/media/video/track[1]/transitionitem"))
            lengths.insert(Number(item.node(), "end") - Number(item.node(), "start"));
    } else if (format == "fcpxml") {
        for (const pugi::xpath_node item : document.select_nodes("//sequence/spine/transition"))
            lengths.insert(FcpxmlFrames(item.node().attribute("duration").value(), rate));
    } else {
        const pugi::xml_node v1 = document.select_node("/mlt/playlist[property[@name='shotcut:video']]").node();
        for (const pugi::xml_node entry : v1.children("entry"))
            if (const pugi::xml_node tractor =
                    document.child("mlt").find_child_by_attribute("tractor", "id", entry.attribute("producer").value()))
                lengths.insert(tractor.attribute("out").as_llong() + 1);
    }
    return lengths;
}

void PrintTo(const InvariantCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string OtioClip(const std::string& file, std::int64_t in, std::int64_t frames, double rate)
{
    const auto time = [&](std::int64_t value) {
        return json{{"OTIO_SCHEMA", "RationalTime.1"}, {"value", value}, {"rate", rate}};
    };
    return json{{"OTIO_SCHEMA", "Clip.2"},
                {"name", file + " " + std::to_string(in)},
                {"source_range", {{"OTIO_SCHEMA", "TimeRange.1"}, {"start_time", time(in)}, {"duration", time(frames)}}},
                {"media_references", {{"DEFAULT_MEDIA", {{"OTIO_SCHEMA", "ExternalReference.1"}, {"target_url", file}}}}},
                {"active_media_reference_key", "DEFAULT_MEDIA"}}
        .dump();
}

std::string OtioTimeline(const std::string& videoChildren, const std::string& audioChildren)
{
    return R"({"OTIO_SCHEMA": "Timeline.1", "name": "edit", "tracks": {"OTIO_SCHEMA": "Stack.1", "children": [
        {"OTIO_SCHEMA": "Track.1", "name": "V1", "kind": "Video", "children": [)" +
           videoChildren + R"(]}, {"OTIO_SCHEMA": "Track.1", "name": "A1", "kind": "Audio", "children": [)" +
           audioChildren + "]}]}}";
}

// The input's video tracks as the OTIO reader takes them; a media file is one clip of itself.
std::vector<FrameTrack> OriginalOf(const std::string& input, const FrameRate& rate)
{
    std::vector<FrameTrack> tracks;
    for (FrameTrack& track : ReadOtio(input, rate))
        if (track.video) tracks.push_back(std::move(track));
    return tracks;
}

std::vector<FrameTrack> WholeFile(const std::string& input, std::int64_t frames)
{
    FrameTrack track;
    track.Play(0, frames, Absolute(input), -1, 0);
    return {track};
}

// As a phone records in low light: about 29.97 frames a second, a picture dropped now and
// then and the timestamps a few milliseconds off the grid.
std::string MakePhoneClip(const KerfixTest::TemporaryFolder& folder)
{
    const std::string path = folder.File("phone.mp4");
    const KerfixTest::CommandResult made = KerfixTest::RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=30000/1001:d=6", "-f",
         "lavfi", "-i", "sine=f=440:sample_rate=48000:d=6", "-vf",
         "select='not(eq(mod(n\\,9)\\,4))',setpts='PTS+if(eq(mod(N\\,3)\\,1)\\,0.004/TB\\,0)'", "-fps_mode",
         "passthrough", "-video_track_timescale", "90000", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
         path});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
}

// A 23.976 sequence of clips at 23.976, 26.777 and 29.97 fps, the last with drop-frame
// timecode from 01:00:00;00; each clip counted at its own rate, as editors export such a
// sequence.
std::string MakeMixedRateTimeline(const KerfixTest::TemporaryFolder& folder)
{
    for (const auto& [name, rate, timecode] :
         {std::tuple{"film.mp4", "24000/1001", ""}, std::tuple{"odd.mp4", "26.777", ""},
          std::tuple{"ntsc.mp4", "30000/1001", "01:00:00;00"}}) {
        KerfixTest::TestClip clip{rate, 4.0, 160, 90};
        clip.timecode = timecode;
        clip.frameCounter = true;
        KerfixTest::MakeTestClip(folder.File(name), clip);
    }
    const std::string clips = OtioClip("film.mp4", 0, 60, 24000 / 1001.0) + "," + OtioClip("odd.mp4", 10, 70, 26.777) +
                              "," + OtioClip("ntsc.mp4", 20, 80, 30000 / 1001.0);
    std::ofstream(folder.File("edit.otio")) << OtioTimeline(clips, clips);
    return folder.File("edit.otio");
}

// Where a track plays a file, in exact ticks: from `start` to `end` of its timeline, the file
// at the timeline's time plus `offset`.
struct Piece {
    TickTime start;
    TickTime end;
    std::string path;
    TickTime offset;
};

void PrintTo(const Piece& piece, std::ostream* out)
{
    *out << piece.path << " from " << piece.start.GetTicks() << " to " << piece.end.GetTicks() << " ticks at offset "
         << piece.offset.GetTicks();
}

// Joins the pieces that continue one another; drops empty ones.
std::vector<Piece> Joined(const std::vector<Piece>& pieces)
{
    std::vector<Piece> joined;
    for (const Piece& piece : pieces) {
        if (piece.end <= piece.start) continue;
        if (!joined.empty() && joined.back().end == piece.start && joined.back().path == piece.path &&
            joined.back().offset == piece.offset)
            joined.back().end = piece.end;
        else
            joined.push_back(piece);
    }
    return joined;
}

// The audio tracks of an OTIO file, exactly as the reader lays them out.
std::vector<std::vector<Piece>> OtioAudio(const std::string& path)
{
    std::vector<std::vector<Piece>> tracks;
    for (const timeline::Timeline::Track& track : timeline::OtioReader::Read(path).tracks) {
        if (track.kind != timeline::TrackKind::Audio) continue;
        std::vector<Piece>& pieces = tracks.emplace_back();
        for (const timeline::Timeline::Clip& clip : track.clips)
            pieces.push_back({clip.start, clip.End(), Absolute(clip.path), clip.sourceIn - clip.start});
        pieces = Joined(pieces);
    }
    return tracks;
}

// The input's audio tracks: a timeline's own, or each stream of a media file the whole file.
std::vector<std::vector<Piece>> OriginalAudio(const std::string& input, std::size_t streams)
{
    if (fs::path(input).extension() == ".otio") return OtioAudio(input);
    const Piece whole{TickTime(), TickTime::FromTicks(std::numeric_limits<std::int64_t>::max() / 4), Absolute(input),
                      TickTime()};
    return std::vector<std::vector<Piece>>(streams, {whole});
}

// The carved sound as the map's audio edits make it, up to the carve's end: each piece plays
// the input's timeline at its offset. A removal takes the slice that ends at its time; an
// insertion plays the slice from its time a second time.
std::vector<Piece> CarvedSound(const json& map)
{
    std::vector<json> edits(map["audio_cuts"].begin(), map["audio_cuts"].end());
    std::sort(edits.begin(), edits.end(), [](const json& a, const json& b) { return a["time_ticks"] < b["time_ticks"]; });
    std::vector<Piece> pieces;
    TickTime from, offset;
    for (const json& edit : edits) {
        const TickTime at = TickTime::FromTicks(edit["time_ticks"].get<std::int64_t>());
        const TickTime length = TickTime::FromTicks(edit["duration_ticks"].get<std::int64_t>());
        const bool removal = edit["kind"] == "remove";
        const TickTime until = (removal ? at - length : at + length) - offset;
        pieces.push_back({from, until, {}, offset});
        from = until;
        offset = removal ? offset + length : offset - length;
    }
    pieces.push_back({from, TickTime::FromTicks(map["carved_duration_ticks"].get<std::int64_t>()), {}, offset});
    return pieces;
}

// `carved` (pieces of the input's timeline) played through the input's track `original`.
std::vector<Piece> Through(const std::vector<Piece>& carved, const std::vector<Piece>& original)
{
    std::vector<Piece> pieces;
    for (const Piece& piece : carved)
        for (const Piece& clip : original) {
            const TickTime start = std::max(piece.start, clip.start - piece.offset);
            const TickTime end = std::min(piece.end, clip.end - piece.offset);
            if (start < end) pieces.push_back({start, end, clip.path, piece.offset + clip.offset});
        }
    return Joined(pieces);
}

// What a format that counts in frames plays of `exact` at frame `n`: the piece under the
// frame's middle, as clip edges rounded to the nearest frame (half-way up) leave it, at its
// offset rounded alike.
std::optional<Shown> OnFrame(const std::vector<Piece>& exact, std::int64_t n, const FrameRate& rate)
{
    const std::int64_t twiceMiddle = (2 * n + 1) * rate.GetTicksPerFrame();
    for (const Piece& piece : exact)
        if (2 * piece.start.GetTicks() < twiceMiddle && twiceMiddle <= 2 * piece.end.GetTicks())
            return Shown{piece.path, -1, n + piece.offset.AlignToNearestFrame(rate).ToFrame64(rate)};
    return std::nullopt;
}

// Whether a frame's counter `levels` mix the frames `outgoing` and `incoming` in one
// proportion: each block where the two agree reads as they do, and the ones where they
// differ all lie as far between them.
bool Mixes(const std::vector<double>& levels, std::int64_t outgoing, std::int64_t incoming)
{
    constexpr double kShareTolerance = 0.1;
    std::optional<double> share;
    for (int bit = 0; bit < KerfixTest::kCounterBits; ++bit) {
        const double from = KerfixTest::CounterLevel(outgoing, bit), to = KerfixTest::CounterLevel(incoming, bit);
        const double level = levels[std::size_t(bit)];
        if (from == to) {
            if (std::abs(level - from) > kShareTolerance * 255) return false;
            continue;
        }
        const double mixed = (level - from) / (to - from);
        if (mixed < -kShareTolerance || mixed > 1 + kShareTolerance) return false;
        if (share && std::abs(*share - mixed) > kShareTolerance) return false;
        share = share.value_or(mixed);
    }
    return true;
}

// melt renders the MLT file `mlt`: each input frame the map keeps shows where the map sends
// it (in a transition, mixed with the frame the file pairs it with), and no frame the map
// removed shows on its own. `before` and `after` are the top-most video track, which count a
// file's frames at the sequence's `rate`; the render shows each file's own pictures, by their
// counter.
void ExpectMeltPlaysTheMap(const std::string& mlt, const KerfixTest::TemporaryFolder& folder, const FrameTrack& before,
                           const FrameTrack& after, const std::set<std::int64_t>& removed,
                           const std::vector<std::int64_t>& newFrames, std::int64_t carvedFrames, const FrameRate& rate)
{
    ASSERT_TRUE(KerfixTest::FindProgram("melt")) << "melt is not installed (scripts/install-dependencies.sh installs it)";
    std::map<std::string, bool> atSequenceRate;
    // Which picture of a file at another rate (26.777 fps in a 23.976 sequence) shows at a frame
    // is the player's own rounding, which this does not model: only files at the sequence's rate
    // are checked frame for frame.
    const auto checked = [&](const Shown& shown) {
        auto [file, added] = atSequenceRate.try_emplace(shown.path);
        if (added) file->second = media::MediaProbe::Probe(shown.path).video->frameRate == rate;
        return file->second;
    };
    const std::string render = folder.File("melt.mkv");
    const KerfixTest::CommandResult rendered =
        KerfixTest::RunCommand({"melt", "-silent", mlt, "-consumer", "avformat:" + render, "vcodec=ffv1", "an=1"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    const std::vector<std::vector<double>> levels = KerfixTest::CounterLevels(render);
    fs::remove(render);
    ASSERT_EQ(std::int64_t(levels.size()), carvedFrames) << "melt's render is the carve's length";
    std::set<std::int64_t> kept, dropped;
    for (std::int64_t f = 0; f < std::int64_t(newFrames.size()); ++f)
        if (const std::optional<Shown> was = before.At(f); was && checked(*was))
            (removed.count(f) ? dropped : kept).insert(was->frame);
    int mismatches = 0;
    for (std::int64_t f = 0; f < std::int64_t(newFrames.size()); ++f) {
        const std::optional<Shown> was = before.At(f);
        if (!was || removed.count(f) || !checked(*was)) continue;
        const std::int64_t n = newFrames[std::size_t(f)];
        if (n >= carvedFrames) {
            if (++mismatches <= 3) ADD_FAILURE() << "melt: input frame " << f << " maps past the render's end, to " << n;
            continue;
        }
        const std::vector<double>& shown = levels[std::size_t(n)];
        if (const auto blend = after.blends.find(n); blend != after.blends.end()) {
            const auto& [outgoing, incoming] = blend->second;
            if ((!Mixes(shown, outgoing.frame, incoming.frame) ||
                 (was->frame != outgoing.frame && was->frame != incoming.frame)) &&
                ++mismatches <= 3)
                ADD_FAILURE() << "melt: frame " << n << ", where the map puts input frame " << f << " (source frame "
                              << was->frame << "), is no mix of source frames " << outgoing.frame << " and "
                              << incoming.frame << " holding it";
        } else if (KerfixTest::CounterValue(shown) != was->frame && ++mismatches <= 3) {
            ADD_FAILURE() << "melt: frame " << n << " shows source frame " << KerfixTest::CounterValue(shown)
                          << " where the map puts input frame " << f << " (source frame " << was->frame << ")";
        }
    }
    for (std::int64_t n = 0; n < carvedFrames; ++n) {
        if (const std::optional<Shown> there = after.At(n); !there || !checked(*there)) continue;
        const std::int64_t shown = KerfixTest::CounterValue(levels[std::size_t(n)]);
        if (!after.blends.count(n) && dropped.count(shown) && !kept.count(shown) && ++mismatches <= 3)
            ADD_FAILURE() << "melt: frame " << n << " shows source frame " << shown << ", which the map removed";
    }
}

std::vector<InvariantCase> Cases()
{
    const FrameRate pal = FrameRate::FromFramesPerSecond(25);
    const auto take = [](const KerfixTest::TemporaryFolder& folder, const char* rate, double seconds,
                         const std::string& timecode = {}) {
        KerfixTest::TestClip clip{rate, seconds, 160, 90};
        clip.timecode = timecode;
        clip.frameCounter = true;
        KerfixTest::MakeTestClip(folder.File("take.mp4"), clip);
        return folder.File("take.mp4");
    };
    return {
        {"TwoAudioStreams",
         [take](const KerfixTest::TemporaryFolder& folder) {
             const std::string one = take(folder, "25", 6.0);
             const KerfixTest::CommandResult made = KerfixTest::RunCommand(
                 {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", one, "-map", "0:v", "-map", "0:a", "-map", "0:a", "-c",
                  "copy", "-metadata:s:a:1", "title=commentary", folder.File("two.mp4")});
             EXPECT_EQ(made.exitCode, 0) << made.err;
             return folder.File("two.mp4");
         },
         [](const std::string& input, std::int64_t frames) { return WholeFile(input, frames); },
         {1, 2}},
        {"EditorDissolve",
         [take, pal](const KerfixTest::TemporaryFolder& folder) {
             take(folder, "25", 10.0);
             const std::string dissolve = R"({"OTIO_SCHEMA": "Transition.1", "name": "Dissolve",
                 "transition_type": "SMPTE_Dissolve",
                 "in_offset": {"OTIO_SCHEMA": "RationalTime.1", "value": 6, "rate": 25},
                 "out_offset": {"OTIO_SCHEMA": "RationalTime.1", "value": 6, "rate": 25}})";
             std::ofstream(folder.File("edit.otio"))
                 << OtioTimeline(OtioClip("take.mp4", 0, 100, 25) + "," + dissolve + "," + OtioClip("take.mp4", 130, 100, 25),
                                 OtioClip("take.mp4", 0, 200, 25));
             return folder.File("edit.otio");
         },
         [pal](const std::string& input, std::int64_t) { return OriginalOf(input, pal); },
         {1},
         6},
        {"OneTakeInOneSecondClips",
         [take](const KerfixTest::TemporaryFolder& folder) {
             // A little over 10 s: the generated 10 s holds 249 pictures, and the last clip
             // plays the 250th.
             take(folder, "25", 10.04);
             std::string clips;
             for (int second = 0; second < 10; ++second)
                 clips += (second ? "," : "") + OtioClip("take.mp4", 25 * second, 25, 25);
             std::ofstream(folder.File("edit.otio")) << OtioTimeline(clips, clips);
             return folder.File("edit.otio");
         },
         [pal](const std::string& input, std::int64_t) { return OriginalOf(input, pal); },
         {1}},
        {"DropFrameSourceAtOneHour",
         [take](const KerfixTest::TemporaryFolder& folder) { return take(folder, "30000/1001", 6.0, "01:00:00;00"); },
         [](const std::string& input, std::int64_t frames) { return WholeFile(input, frames); },
         {1}},
        {"VariableRatePhoneClip", MakePhoneClip,
         [](const std::string& input, std::int64_t frames) { return WholeFile(input, frames); },
         {1},
         0,
         {"otio"}},
        {"MixedRatesWithDropFrame",
         MakeMixedRateTimeline,
         [](const std::string& input, std::int64_t) {
             return OriginalOf(input, FrameRate::FromFramesPerSecond(24000, 1001));
         },
         {1}},
    };
}

class TimelineInvariant : public ::testing::TestWithParam<InvariantCase> {};

TEST_P(TimelineInvariant, EveryWrittenTimelinePlaysEachFrameWhereTheMapSendsIt)
{
    const InvariantCase& c = GetParam();
    KerfixTest::TemporaryFolder folder;
    const std::string input = c.make(folder);
    for (const char* target : {"-10%", "+10%"}) {
        SCOPED_TRACE(std::string("to ") + target);
        const std::vector<std::string>& formats = c.formats;
        std::vector<std::string> command = {"carve", input, "--to", target, "--dry-run", "--quiet", "--force",
                                            "--map", folder.File("map.json")};
        for (const std::string& format : formats) command.insert(command.end(), {"--timeline", folder.File("out." + format)});
        const KerfixTest::CommandResult carved = KerfixTest::RunKerfix(command);
        ASSERT_EQ(carved.exitCode, 0) << carved.err;

        const json map = json::parse(std::ifstream(folder.File("map.json")));
        std::int64_t numerator = 0, denominator = 1;
        char slash = 0;
        std::istringstream(map["frame_rate"].get<std::string>()) >> numerator >> slash >> denominator;
        const FrameRate rate = FrameRate::FromFramesPerSecond(numerator, denominator);
        const std::int64_t frames = TickTime::FromTicks(map["original_duration_ticks"].get<std::int64_t>()).ToFrame64(rate);
        const std::vector<FrameTrack> before = c.original(input, frames);
        std::set<std::int64_t> removed;
        for (const json& range : map["removed"]) {
            const TickTime start = TickTime::FromTicks(range["start_ticks"].get<std::int64_t>());
            const TickTime end = start + TickTime::FromTicks(range["duration_ticks"].get<std::int64_t>());
            for (std::int64_t f = start.ToFrame64(rate); TickTime(f, rate) < end; ++f) removed.insert(f);
        }
        std::vector<std::string> asked = {"map", folder.File("map.json"), "--json"};
        for (std::int64_t f = 0; f < frames; ++f) asked.push_back(std::to_string(f) + "f");
        const KerfixTest::CommandResult mapped = KerfixTest::RunKerfix(asked);
        ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
        std::vector<std::int64_t> newFrames;
        for (const json& answer : json::parse(mapped.out)) newFrames.push_back(answer["mapped_frame"].get<std::int64_t>());
        ASSERT_EQ(std::int64_t(newFrames.size()), frames);
        const std::int64_t carvedFrames =
            TickTime::FromTicks(map["carved_duration_ticks"].get<std::int64_t>()).ToFrame64(rate);
        const std::vector<Piece> carvedSound = CarvedSound(map);
        const std::vector<std::vector<Piece>> originalSound = OriginalAudio(input, c.audioStreams.size());
        ASSERT_EQ(originalSound.size(), c.audioStreams.size());

        for (const std::string& format : formats) {
            SCOPED_TRACE(format);
            const std::string written = folder.File("out." + format);
            if (format != "otio") {
                const KerfixTest::CommandResult lint = KerfixTest::RunCommand({"xmllint", "--noout", written});
                EXPECT_EQ(lint.exitCode, 0) << lint.err;
            }
            const std::vector<FrameTrack> after = format == "otio"   ? ReadOtio(written, rate)
                                                  : format == "xml"  ? ReadXmeml(written)
                                                  : format == "fcpxml" ? ReadFcpxml(written, rate)
                                                                       : ReadMlt(written);
            if (c.dissolveSide > 0)
                EXPECT_EQ(Dissolves(format, written, rate).count(2 * c.dissolveSide), 1u)
                    << "the editor's dissolve of " << 2 * c.dissolveSide << " frames, whole";
            std::vector<const FrameTrack*> videoAfter, audioAfter;
            for (const FrameTrack& track : after) (track.video ? videoAfter : audioAfter).push_back(&track);
            ASSERT_EQ(videoAfter.size(), before.size());
            for (std::size_t t = 0; t < before.size(); ++t) {
                int mismatches = 0;
                std::set<std::pair<std::string, std::int64_t>> played;
                for (const auto& shown : videoAfter[t]->frames)
                    if (shown) played.emplace(shown->path, shown->frame);
                for (std::int64_t f = 0; f < frames; ++f) {
                    const std::optional<Shown> was = before[t].At(f);
                    if (!was) continue;
                    if (removed.count(f)) {
                        if (played.count({was->path, was->frame}) && ++mismatches <= 3)
                            ADD_FAILURE() << "V" << t + 1 << ": input frame " << f << ", which the map removed, plays";
                        continue;
                    }
                    const std::optional<Shown> is = videoAfter[t]->At(newFrames[std::size_t(f)]);
                    if (!(is && *is == *was) && ++mismatches <= 3)
                        ADD_FAILURE() << "V" << t + 1 << ": input frame " << f << " should play at "
                                      << newFrames[std::size_t(f)] << ", which shows "
                                      << (is ? is->path + " frame " + std::to_string(is->frame) : std::string("nothing"));
                }
            }
            // Each audio track plays its own stream: FFmpeg's index in OTIO and MLT, the
            // stream's place among the file's audio in the Final Cut formats.
            ASSERT_EQ(audioAfter.size(), c.audioStreams.size());
            for (std::size_t a = 0; a < audioAfter.size(); ++a) {
                std::set<std::int32_t> streams;
                for (const auto& shown : audioAfter[a]->frames)
                    if (shown) streams.insert(shown->stream);
                const bool numbered = format == "xml" || format == "fcpxml";
                const std::int32_t expected = numbered ? std::int32_t(a + 1) : c.audioStreams[a];
                EXPECT_EQ(streams, (std::set<std::int32_t>{expected})) << "A" << a + 1;
            }
            // Each audio track plays the sound where the map's audio edits send it: OTIO sample
            // for sample, the formats that count in frames as their rounding leaves it.
            const std::vector<std::vector<Piece>> otioSound =
                format == "otio" ? OtioAudio(written) : std::vector<std::vector<Piece>>();
            for (std::size_t a = 0; a < audioAfter.size(); ++a) {
                SCOPED_TRACE("A" + std::to_string(a + 1));
                const std::vector<Piece> exact = Through(carvedSound, originalSound[a]);
                if (format == "otio") {
                    const std::vector<Piece>& pieces = otioSound[a];
                    ASSERT_FALSE(pieces.empty());
                    std::vector<Piece> expected = exact;
                    // Up to where the track ends: the source's sound may end before the picture.
                    while (!expected.empty() && expected.back().start >= pieces.back().end) expected.pop_back();
                    if (!expected.empty()) expected.back().end = std::min(expected.back().end, pieces.back().end);
                    const std::size_t same = std::size_t(
                        std::mismatch(pieces.begin(), pieces.end(), expected.begin(), expected.end(),
                                      [](const Piece& x, const Piece& y) {
                                          return x.start == y.start && x.end == y.end && x.path == y.path &&
                                                 x.offset == y.offset;
                                      })
                            .first -
                        pieces.begin());
                    if (same < pieces.size() || same < expected.size())
                        ADD_FAILURE() << "piece " << same << " of " << pieces.size() << " plays "
                                      << (same < pieces.size() ? ::testing::PrintToString(pieces[same]) : "nothing")
                                      << " where the map has "
                                      << (same < expected.size() ? ::testing::PrintToString(expected[same]) : "nothing");
                    continue;
                }
                int mismatches = 0;
                for (std::int64_t n = 0; n < std::int64_t(audioAfter[a]->frames.size()); ++n) {
                    const std::optional<Shown> is = audioAfter[a]->At(n), wanted = OnFrame(exact, n, rate);
                    if ((is.has_value() != wanted.has_value() || (is && !(*is == *wanted))) && ++mismatches <= 3)
                        ADD_FAILURE() << "frame " << n << " plays "
                                      << (is ? is->path + " frame " + std::to_string(is->frame) : std::string("nothing"))
                                      << " where the map has "
                                      << (wanted ? wanted->path + " frame " + std::to_string(wanted->frame)
                                                 : std::string("nothing"));
                }
            }
            if (format == "mlt")
                ExpectMeltPlaysTheMap(written, folder, before.back(), *videoAfter.back(), removed, newFrames,
                                      carvedFrames, rate);
        }
    }
}

// A timeline of mixed rates reaches its target on the sequence's frame grid exactly: the
// summary, the target it rounded to and the render count the same frames.
TEST(TimelineInvariantMixedRates, ReachesTheTargetExactlyOnTheSequencesFrames)
{
    KerfixTest::TemporaryFolder folder;
    const std::string input = MakeMixedRateTimeline(folder);
    const double frame = 1001.0 / 24000.0;
    for (const auto& [target, frames] : {std::pair{"150f", std::int64_t(150)}, std::pair{"-10%", std::int64_t(-1)},
                                         std::pair{"+10%", std::int64_t(-1)}}) {
        SCOPED_TRACE(target);
        const KerfixTest::CommandResult carved =
            KerfixTest::RunKerfix({"carve", input, "--to", target, "-o", folder.File("out.mp4"), "--force", "--json",
                                   "--timeline", folder.File("out.otio"), "--timeline", folder.File("out.fcpxml")});
        ASSERT_EQ(carved.exitCode, 0) << carved.err;
        const json result = json::parse(carved.out);
        const std::int64_t reached = result["frames"].get<std::int64_t>();
        if (frames > 0) EXPECT_EQ(reached, frames);
        EXPECT_NEAR(result["target_duration"].get<double>(), reached * frame, 1e-9);
        EXPECT_NEAR(result["duration"].get<double>(), reached * frame, 1e-9);
        EXPECT_EQ(KerfixTest::CountVideoFrames(folder.File("out.mp4")), reached);
        // No fractional frame anywhere: every OTIO time a whole number at its rate, every
        // place on the FCPXML sequence a whole number of its frames.
        std::vector<double> fractional;
        const std::function<void(const json&)> walk = [&](const json& node) {
            if (node.is_object() && node.value("OTIO_SCHEMA", "") == "RationalTime.1" &&
                node["value"].get<double>() != std::floor(node["value"].get<double>()))
                fractional.push_back(node["value"].get<double>());
            if (node.is_structured())
                for (const json& child : node) walk(child);
        };
        walk(json::parse(std::ifstream(folder.File("out.otio"))));
        EXPECT_EQ(fractional, std::vector<double>());
        pugi::xml_document fcpxml;
        ASSERT_TRUE(fcpxml.load_file(folder.File("out.fcpxml").c_str()));
        for (const pugi::xpath_node placed : fcpxml.select_nodes("//spine/*/@offset | //spine/*/@duration")) {
            const std::string time = placed.attribute().value();
            const std::size_t slash = time.find('/');
            const std::int64_t numerator = std::stoll(time.substr(0, slash));
            const std::int64_t denominator = slash == std::string::npos ? 1 : std::stoll(time.substr(slash + 1));
            EXPECT_EQ(numerator * 24000 % (denominator * 1001), 0) << time;
        }
    }
}

// The formats whose programs conform a variable rate each their own way are refused for it
// before the carve, the clip alone or in a timeline, saying how to conform it first.
TEST(TimelineInvariantVariableRate, IsRefusedForTheFormatsThatWouldPlayOtherPictures)
{
    KerfixTest::TemporaryFolder folder;
    const std::string clip = MakePhoneClip(folder);
    const std::string clips = OtioClip("phone.mp4", 0, 150, 30000 / 1001.0);
    std::ofstream(folder.File("edit.otio")) << OtioTimeline(clips, clips);
    for (const std::string input : {clip, folder.File("edit.otio")})
        for (const std::string format : {"xml", "fcpxml", "mlt"}) {
            SCOPED_TRACE(input + " into " + format);
            const KerfixTest::CommandResult carved = KerfixTest::RunKerfix(
                {"carve", input, "--to", "-10%", "--dry-run", "--timeline", folder.File("out." + format)});
            EXPECT_EQ(carved.exitCode, 2) << "refused before the carve, not once it is written (3)";
            EXPECT_NE(carved.err.find("phone.mp4 has pictures at a variable rate"), std::string::npos) << carved.err;
            EXPECT_NE(carved.err.find("-fps_mode cfr -r 30000/1001"), std::string::npos) << carved.err;
            EXPECT_FALSE(fs::exists(folder.File("out." + format)));
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimelineInvariant, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<InvariantCase>& info) { return info.param.name; });

} // namespace
