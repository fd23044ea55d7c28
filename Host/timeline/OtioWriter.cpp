#include "OtioWriter.h"

#include <initializer_list>
#include <map>
#include <numeric>

#include "IndentedJsonWriter.h"
#include "MediaUrl.h"
#include "RationalRate.h"

namespace timeline {

using tessera::TickTime;

namespace {

// `time` at the first of `grids` it lies on, else in units of the finest grid of them all that a
// second holds whole. A media's clock (its timecode) need not start on the track's grid, nor an
// audio track's picture edges lie on its samples (23.976 frames at 44.1 kHz).
// Keys in the order of their bytes, as the file has always had them.
void Time(IndentedJsonWriter& out, const TickTime& time, std::initializer_list<RationalRate> grids)
{
    const auto holds = [&time](std::int64_t ticks) { return time.GetTicks() % ticks == 0; };
    const RationalRate* chosen = nullptr;
    std::int64_t common = tessera::kTicksPerSecond;
    for (const RationalRate& grid : grids) {
        const std::int64_t ticks = grid.GetFrameRate().GetTicksPerFrame();
        if (!chosen && holds(ticks)) chosen = &grid;
        common = std::gcd(common, ticks);
    }
    const bool fine = !chosen && holds(common);
    if (!chosen) chosen = grids.begin();
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("RationalTime.1");
    out.Key("rate");
    out.Number(fine ? double(tessera::kTicksPerSecond / common) : chosen->ToDouble());
    out.Key("value");
    out.Number(fine ? double(time.GetTicks() / common) : chosen->Units(time));
    out.EndObject();
}

void Time(IndentedJsonWriter& out, const TickTime& time, const RationalRate& rate)
{
    Time(out, time, {rate});
}

void Range(IndentedJsonWriter& out, const TickTime& start, const TickTime& duration,
           std::initializer_list<RationalRate> durationGrids, std::initializer_list<RationalRate> startGrids)
{
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("TimeRange.1");
    out.Key("duration");
    Time(out, duration, durationGrids);
    out.Key("start_time");
    Time(out, start, startGrids);
    out.EndObject();
}

void Range(IndentedJsonWriter& out, const TickTime& start, const TickTime& duration, const RationalRate& rate)
{
    Range(out, start, duration, {rate}, {rate});
}

void EmptyObject(IndentedJsonWriter& out)
{
    out.BeginObject();
    out.EndObject();
}

void EmptyArray(IndentedJsonWriter& out)
{
    out.BeginArray();
    out.EndArray();
}

// The fields of every item from "effects" to "markers"; the item's own go around them.
void EffectsEnabledMarkers(IndentedJsonWriter& out)
{
    out.Key("effects");
    EmptyArray(out);
    out.Key("enabled");
    out.Boolean(true);
    out.Key("markers");
    EmptyArray(out);
}

void Gap(IndentedJsonWriter& out, const TickTime& duration, const RationalRate& rate, const RationalRate& picture)
{
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("Gap.1");
    EffectsEnabledMarkers(out);
    out.Key("metadata");
    EmptyObject(out);
    out.Key("name");
    out.String("");
    out.Key("source_range");
    Range(out, TickTime(), duration, {rate, picture}, {rate, picture});
    out.EndObject();
}

void Clip(IndentedJsonWriter& out, const Timeline& timeline, const Timeline::Clip& clip, const RationalRate& rate,
          const RationalRate& picture, const std::string& url)
{
    const Timeline::Media& media = timeline.MediaOf(clip);
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("Clip.2");
    out.Key("active_media_reference_key");
    out.String("DEFAULT_MEDIA");
    EffectsEnabledMarkers(out);
    out.Key("media_references");
    out.BeginObject();
    out.Key("DEFAULT_MEDIA");
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("ExternalReference.1");
    out.Key("available_image_bounds");
    out.Null();
    out.Key("available_range");
    // A picture's file in its own frames, rounded up so that it holds the whole file.
    const RationalRate own(media.hasVideo ? media.frameRate : rate.GetFrameRate());
    const TickTime frame(1, own.GetFrameRate());
    const TickTime whole = (media.duration + frame - TickTime::FromTicks(1)).AlignToFrame(own.GetFrameRate());
    Range(out, media.TimecodeStart(), whole, {own}, {own, rate});
    out.Key("metadata");
    EmptyObject(out);
    out.Key("name");
    out.String(clip.name);
    out.Key("target_url");
    out.String(url);
    out.EndObject();
    out.EndObject();
    out.Key("metadata");
    out.BeginObject();
    if (clip.link >= 0 || clip.stream >= 0) {
        out.Key("kerfix");
        out.BeginObject();
        if (clip.link >= 0) {
            out.Key("link");
            out.Integer(clip.link);
        }
        if (clip.stream >= 0) {
            out.Key("stream");
            out.Integer(clip.stream);
        }
        out.EndObject();
    }
    out.EndObject();
    out.Key("name");
    out.String(clip.name);
    out.Key("source_range");
    // The media's own clock: its timecode, which the source range counts on as well.
    const TickTime in = media.TimecodeStart() + clip.sourceIn;
    // The in-point lies on the track's grid and the sequence's frames from the media's start,
    // and on the media's own frames from there to its timecode.
    Range(out, in, clip.duration, {rate, picture}, {rate, picture, own});
    out.EndObject();
}

void Transition(IndentedJsonWriter& out, const Timeline::Transition& transition, const RationalRate& rate,
                const RationalRate& picture)
{
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("Transition.1");
    out.Key("in_offset");
    Time(out, transition.before, {rate, picture});
    out.Key("metadata");
    EmptyObject(out);
    out.Key("name");
    out.String("Dissolve");
    out.Key("out_offset");
    Time(out, transition.after, {rate, picture});
    out.Key("transition_type");
    out.String("SMPTE_Dissolve");
    out.EndObject();
}

void Track(IndentedJsonWriter& out, const Timeline& timeline, const Timeline::Track& track,
           std::map<std::string, std::string>& urls)
{
    const bool video = track.kind == TrackKind::Video;
    const RationalRate rate(video ? timeline.frameRate : timeline.sampleRate);
    const RationalRate picture(timeline.frameRate);
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("Track.1");
    out.Key("children");
    out.BeginArray();
    TickTime position;
    bool first = true;
    auto transition = track.transitions.begin();
    for (const Timeline::Clip& clip : track.clips) {
        while (transition != track.transitions.end() && transition->cut < clip.start) ++transition;
        if (clip.start > position) {
            Gap(out, clip.start - position, rate, picture);
        } else if (transition != track.transitions.end() && transition->cut == clip.start && !first) {
            Transition(out, *transition, rate, picture);
            ++transition;
        }
        // A file's URL is made once: every clip of a carve is of the same few files.
        auto url = urls.find(clip.path);
        if (url == urls.end()) url = urls.emplace(clip.path, MediaUrl::FromPath(clip.path)).first;
        Clip(out, timeline, clip, rate, picture, url->second);
        first = false;
        position = clip.End();
    }
    // A track whose media end sooner (sound shorter than its picture) ends with the others, in
    // a gap of its own units.
    const TickTime end = timeline.End().AlignToNearestFrame(video ? timeline.frameRate : timeline.sampleRate);
    if (end > position) Gap(out, end - position, rate, picture);
    out.EndArray();
    out.Key("effects");
    EmptyArray(out);
    out.Key("enabled");
    out.Boolean(true);
    out.Key("kind");
    out.String(video ? "Video" : "Audio");
    out.Key("markers");
    EmptyArray(out);
    out.Key("metadata");
    EmptyObject(out);
    out.Key("name");
    out.String(track.name);
    out.Key("source_range");
    out.Null();
    out.EndObject();
}

} // namespace

std::string OtioWriter::Write(const Timeline& timeline)
{
    const RationalRate rate(timeline.frameRate);
    IndentedJsonWriter out;
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("Timeline.1");
    out.Key("global_start_time");
    if (timeline.startTimecode)
        Time(out, tessera::TickTime(timeline.startTimecode->frame, timeline.frameRate), rate);
    else
        out.Null();
    out.Key("metadata");
    EmptyObject(out);
    out.Key("name");
    out.String(timeline.name);
    out.Key("tracks");
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("Stack.1");
    out.Key("children");
    out.BeginArray();
    std::map<std::string, std::string> urls;
    for (const Timeline::Track& track : timeline.tracks) Track(out, timeline, track, urls);
    out.EndArray();
    out.Key("effects");
    EmptyArray(out);
    out.Key("enabled");
    out.Boolean(true);
    out.Key("markers");
    out.BeginArray();
    for (const Timeline::Marker& marker : timeline.markers) {
        out.BeginObject();
        out.Key("OTIO_SCHEMA");
        out.String("Marker.2");
        out.Key("color");
        out.String("RED");
        out.Key("comment");
        out.String(marker.comment);
        out.Key("marked_range");
        Range(out, marker.time, TickTime(), rate);
        out.Key("metadata");
        EmptyObject(out);
        out.Key("name");
        out.String(marker.name);
        out.EndObject();
    }
    out.EndArray();
    out.Key("metadata");
    EmptyObject(out);
    out.Key("name");
    out.String("tracks");
    out.Key("source_range");
    out.Null();
    out.EndObject();
    out.EndObject();
    return out.Take();
}

} // namespace timeline
