#include "OtioWriter.h"

#include <map>
#include <numeric>

#include "IndentedJsonWriter.h"
#include "MediaUrl.h"
#include "RationalRate.h"

namespace timeline {

using tessera::TickTime;

namespace {

// Keys in the order of their bytes, as the file has always had them.
void Time(IndentedJsonWriter& out, const TickTime& time, const RationalRate& rate)
{
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("RationalTime.1");
    out.Key("rate");
    out.Number(rate.ToDouble());
    out.Key("value");
    out.Number(rate.Units(time));
    out.EndObject();
}

void Range(IndentedJsonWriter& out, const TickTime& start, const TickTime& duration, const RationalRate& rate,
           const RationalRate& startRate)
{
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("TimeRange.1");
    out.Key("duration");
    Time(out, duration, rate);
    out.Key("start_time");
    Time(out, start, startRate);
    out.EndObject();
}

void Range(IndentedJsonWriter& out, const TickTime& start, const TickTime& duration, const RationalRate& rate)
{
    Range(out, start, duration, rate, rate);
}

// The rate to write `time` at: the track's where the time lies on its grid, else the media's,
// else the finest grid of both; a media's clock (its timecode) need not start on the track's.
RationalRate RateHolding(const TickTime& time, const tessera::FrameRate& track, const tessera::FrameRate& media)
{
    const auto holds = [&time](const tessera::FrameRate& rate) { return time.GetTicks() % rate.GetTicksPerFrame() == 0; };
    if (holds(track)) return RationalRate(track);
    if (holds(media)) return RationalRate(media);
    const tessera::FrameRate common(std::gcd(track.GetTicksPerFrame(), media.GetTicksPerFrame()));
    return RationalRate(holds(common) ? common : track);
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

void Gap(IndentedJsonWriter& out, const TickTime& duration, const RationalRate& rate)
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
    Range(out, TickTime(), duration, rate);
    out.EndObject();
}

void Clip(IndentedJsonWriter& out, const Timeline& timeline, const Timeline::Clip& clip, const RationalRate& rate,
          const std::string& url)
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
    Range(out, media.TimecodeStart(), whole, own,
          RateHolding(media.TimecodeStart(), own.GetFrameRate(), rate.GetFrameRate()));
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
    Range(out, in, clip.duration, rate, RateHolding(in, rate.GetFrameRate(), own.GetFrameRate()));
    out.EndObject();
}

void Transition(IndentedJsonWriter& out, const Timeline::Transition& transition, const RationalRate& rate)
{
    out.BeginObject();
    out.Key("OTIO_SCHEMA");
    out.String("Transition.1");
    out.Key("in_offset");
    Time(out, transition.before, rate);
    out.Key("metadata");
    EmptyObject(out);
    out.Key("name");
    out.String("Dissolve");
    out.Key("out_offset");
    Time(out, transition.after, rate);
    out.Key("transition_type");
    out.String("SMPTE_Dissolve");
    out.EndObject();
}

void Track(IndentedJsonWriter& out, const Timeline& timeline, const Timeline::Track& track,
           std::map<std::string, std::string>& urls)
{
    const bool video = track.kind == TrackKind::Video;
    const RationalRate rate(video ? timeline.frameRate : timeline.sampleRate);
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
            Gap(out, clip.start - position, rate);
        } else if (transition != track.transitions.end() && transition->cut == clip.start && !first) {
            Transition(out, *transition, rate);
            ++transition;
        }
        // A file's URL is made once: every clip of a carve is of the same few files.
        auto url = urls.find(clip.path);
        if (url == urls.end()) url = urls.emplace(clip.path, MediaUrl::FromPath(clip.path)).first;
        Clip(out, timeline, clip, rate, url->second);
        first = false;
        position = clip.End();
    }
    // A track whose media end sooner (sound shorter than its picture) ends with the others, in
    // a gap of its own units.
    const TickTime end = timeline.End().AlignToNearestFrame(video ? timeline.frameRate : timeline.sampleRate);
    if (end > position) Gap(out, end - position, rate);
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
