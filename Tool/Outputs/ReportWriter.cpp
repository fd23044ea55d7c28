/*
 * Turns the outcome of a carve into one self-contained HTML page: cards and a details table, SVG
 * lanes over a shared time axis, pictures around chosen cuts, and a table of the cuts. The
 * constructor does the work that needs the map: it joins video and audio cuts into one list, split
 * at a stored count, and places them and the sync offsets in time. Write then strings the sections
 * together, and they only read that state. The markup, the style and the script meet through ids,
 * classes and data attributes, so a name changed in one must change in the others.
 */
#include "ReportWriter.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "PngEncoder.h"
#include "TimeText.h"
#include "ToolError.h"

namespace KerfixTool {

using tessera::TickTime;

namespace {

// Frames below this action are still (the value the module's still protection uses).
constexpr float kStillAction = 1.5f;
// Every lane's view box is this tall; x is in seconds before the carve.
constexpr double kLaneUnits = 100;
// The broadcast window for sound against picture: at most 40 ms early, 60 ms late.
constexpr float kWindowEarly = -0.040f;
constexpr float kWindowLate = 0.060f;

// The apostrophe passes unchanged, so escaped text belongs between tags or in attributes set in
// double quotes. Bytes outside ASCII are copied as they are, which keeps UTF-8 text intact for the
// page's declared charset.
std::string Escape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Fixed notation, never an exponent, with the value rounded to the given decimals: 0.04 gives
// 0.040 by default.
std::string Number(double value, int decimals = 3)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string SecondsWithUnit(const TickTime& time)
{
    return Seconds(time) + " s";
}

// A lane's x: seconds, to a tenth of a millisecond.
std::string X(const TickTime& time)
{
    return Number(time.ToSeconds(), 4);
}

// Rounded to whole milliseconds for display, so 0.0404 s reads 40 ms; comparisons against limits
// are made on the seconds, not on this text.
std::string Milliseconds(double seconds)
{
    return Number(seconds * 1000, 0) + " ms";
}

// Takes three bytes at a time as one 24-bit number and writes it as four 6-bit digits. A short
// last group is filled with zero bits and its absent digits become '=': the single byte 'A' (65)
// gives the digits 16 and 16, so "QQ==". Empty input gives an empty string.
std::string Base64(const std::string& bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Each byte goes through uint8_t first: where char is signed, a byte above 127 would
        // otherwise widen to a negative number and set the bits of its neighbours too.
        const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 2])) : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Red (0) to green (1) for a similarity score.
std::string ScoreColour(float score)
{
    // The hue runs from 0 (red) through 60 (yellow, a score of 0.5) to 120 (green). The clamp
    // keeps scores outside 0 to 1 from wrapping into other colours.
    const double hue = 120.0 * std::clamp(double(score), 0.0, 1.0);
    return "hsl(" + Number(hue, 0) + ",75%,42%)";
}

bool HasTransition(const Kerfix::CarveCut& cut)
{
    return cut.transitionDuration > TickTime();
}

// "removal + dissolve", "insertion", ...
std::string KindName(const Kerfix::CarveCut& cut, bool video)
{
    return std::string(cut.Inserts() ? "insertion" : "removal") +
           (HasTransition(cut) ? (video ? " + dissolve" : " + crossfade") : "");
}

// Below a minute one decimal is kept; from there on the time is rounded to whole seconds first and
// then split, so that the seconds part cannot read 60: 125.4 gives "2 min 05 s", and 119.7 gives
// "2 min 00 s".
std::string Duration(double seconds)
{
    if (seconds < 60) return Number(seconds, 1) + " s";
    const long long whole = std::llround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
    return text;
}

TickTime SumOf(const std::vector<CarveMap::Range>& ranges)
{
    TickTime sum;
    for (const CarveMap::Range& range : ranges) sum += range.duration;
    return sum;
}

// The zoom: every lane shows the same stretch of time; the wheel zooms about the pointer,
// dragging pans, and following a link to a cut zooms to it and marks it.
constexpr const char* kZoomScript = R"JS(
(function () {
  const box = document.getElementById('lanes');
  const lanes = Array.from(box.querySelectorAll('svg.lane'));
  const axis = document.getElementById('axis');
  const shown = document.getElementById('zoom-range');
  const marker = document.getElementById('marker');
  const whole = Number(box.dataset.duration);
  const shortest = Math.min(whole, Number(box.dataset.frame) * 8);
  let start = 0, span = whole;
  // About eight labels: whole seconds and minutes where they fit, tenths and hundredths below.
  const stepFor = (s) => {
    const raw = s / 8;
    if (raw > 1)
      return [2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600].find((v) => v >= raw) || 3600 * Math.ceil(raw / 3600);
    const unit = Math.pow(10, Math.floor(Math.log10(raw)));
    return [1, 2, 5, 10].map((m) => m * unit).find((v) => v >= raw);
  };
  const label = (t, step) => {
    const digits = step < 0.1 ? 2 : step < 1 ? 1 : 0;
    if (whole < 60) return t.toFixed(digits) + ' s';
    const m = Math.floor(t / 60), s = t - 60 * m;
    return m + ':' + (s < 10 ? '0' : '') + s.toFixed(digits);
  };
  function show() {
    span = Math.min(Math.max(span, shortest), whole);
    start = Math.min(Math.max(start, 0), whole - span);
    for (const lane of lanes) {
      const v = lane.viewBox.baseVal;
      lane.setAttribute('viewBox', start + ' ' + v.y + ' ' + span + ' ' + v.height);
    }
    axis.textContent = '';
    const step = stepFor(span);
    for (let t = Math.ceil(start / step) * step; t <= start + span + 1e-9; t += step) {
      const tick = document.createElement('span');
      tick.style.left = ((t - start) / span * 100) + '%';
      tick.textContent = label(t, step);
      axis.appendChild(tick);
    }
    shown.textContent = span < whole ? label(start, step / 10) + ' to ' + label(start + span, step / 10) : 'whole span';
  }
  function zoom(factor, at) {
    const about = at === undefined ? start + span / 2 : at, share = (about - start) / span;
    span = Math.min(Math.max(span * factor, shortest), whole);
    start = about - share * span;
    show();
  }
  const timeAt = (x) => {
    const r = lanes[0].getBoundingClientRect();
    return start + (x - r.left) / r.width * span;
  };
  box.addEventListener('wheel', (e) => { e.preventDefault(); zoom(Math.pow(1.002, e.deltaY), timeAt(e.clientX)); },
                       { passive: false });
  let drag = null;
  box.addEventListener('pointerdown', (e) => {
    drag = { x: e.clientX, start, lane: e.target.closest('svg.lane') };
    box.setPointerCapture(e.pointerId);
  });
  box.addEventListener('pointermove', (e) => {
    if (!drag) return;
    start = drag.start - (e.clientX - drag.x) / lanes[0].getBoundingClientRect().width * span;
    show();
  });
  // A click (not a drag) near a cut picks it and shows its row in the table.
  box.addEventListener('pointerup', (e) => {
    const click = drag && drag.lane && Math.abs(e.clientX - drag.x) < 3 ? drag : null;
    drag = null;
    if (!click) return;
    const t = timeAt(e.clientX), pixel = span / lanes[0].getBoundingClientRect().width;
    let nearest = null;
    for (const cut of click.lane.querySelectorAll('line[id^="cut-"]'))
      if (!nearest || Math.abs(cut.dataset.time - t) < Math.abs(nearest.dataset.time - t)) nearest = cut;
    if (nearest && Math.abs(nearest.dataset.time - t) <= 6 * pixel) select(nearest);
  });
  document.getElementById('zoom-in').onclick = () => zoom(0.5);
  document.getElementById('zoom-out').onclick = () => zoom(2);
  document.getElementById('zoom-all').onclick = () => { start = 0; span = whole; show(); };
  function select(cut) {
    for (const old of document.querySelectorAll('.selected, .chosen')) old.classList.remove('selected', 'chosen');
    cut.classList.add('selected');
    const t = Number(cut.dataset.time);
    marker.setAttribute('x1', t);
    marker.setAttribute('x2', t);
    marker.style.display = 'inline';
    const row = document.getElementById('row-' + cut.id.slice(4));
    row.classList.add('chosen');
    const table = row.closest('.table-box');
    if (row.offsetTop < table.scrollTop || row.offsetTop + row.offsetHeight > table.scrollTop + table.clientHeight)
      table.scrollTop = row.offsetTop - table.clientHeight / 2;
  }
  function follow() {
    const cut = location.hash.startsWith('#cut-') ? document.getElementById(location.hash.slice(1)) : null;
    if (!cut) return;
    select(cut);
    const t = Number(cut.dataset.time);
    span = Number(box.dataset.frame) * 50;
    start = t - span / 2;
    show();
  }
  window.addEventListener('hashchange', follow);
  show();
  follow();
})();
)JS";

// The lanes are stretched sideways to fit their width, so non-scaling-stroke is what keeps lines
// equally thin at every zoom. The first grid column (96px) holds the lane names and lines the
// lanes up with the axis; the legend's left margin repeats that width. touch-action is off so that
// touch drags reach the script instead of scrolling the page. The cut colours are written out
// again in the legend in Lanes, so change both together.
constexpr const char* kStyle = R"CSS(
body{font-family:system-ui,sans-serif;margin:16px 20px;color:#222;background:#fff;max-width:1800px}
h1{font-size:20px;margin:0 0 12px;overflow-wrap:anywhere}h2{font-size:16px;margin:24px 0 8px}
h3{font-size:13px;margin:0 0 6px}
.cards{display:flex;flex-wrap:wrap;gap:10px}
.card{border:1px solid #ddd;border-radius:6px;padding:8px 14px;min-width:120px}
.card .name{font-size:12px;color:#666}.card .value{font-size:20px;font-weight:600}
.card .more{font-size:12px;color:#444}.card.warn{border-color:#d33;background:#fff3f3}
details{margin-top:10px}summary{cursor:pointer;font-size:13px}
table#summary{border-collapse:collapse;font-size:13px;margin-top:6px}
#summary th{text-align:left;padding:2px 16px 2px 0;font-weight:600}#summary td{padding:2px 0}
.zoom{display:flex;align-items:center;gap:6px;font-size:12px;margin-bottom:4px}
.zoom button{font-size:13px;min-width:32px;padding:2px 8px}
#lanes{touch-action:none;user-select:none;cursor:grab}
.row{display:grid;grid-template-columns:96px minmax(0,1fr);align-items:center}
.name-of-lane{font-size:11px;color:#555;padding-right:6px;text-align:right}
svg.lane{display:block;width:100%;background:#f4f4f4}
svg.lane *{vector-effect:non-scaling-stroke}
#action-curve{height:170px}#video-cuts,#audio-cuts{height:22px;margin-top:3px}#sync-offset{height:90px;margin-top:3px}
.curve-line{fill:none;stroke:#333;stroke-width:1.2px}.still-run{fill:#7bc47f;opacity:.35}
.marker{stroke:#000;stroke-width:1px;stroke-dasharray:4 3;display:none}
.cut{stroke-width:1px}.slice{opacity:.2}.span{opacity:.45}
.remove{stroke:#d33;fill:#d33}.remove.faded{stroke:#f08c00;fill:#f08c00}
.insert{stroke:#1c6dd0;fill:#1c6dd0}.insert.faded{stroke:#7b4fd6;fill:#7b4fd6}
.audio-cut{stroke-width:1px}.crossfade{fill:#888;opacity:.3}
.cut.selected,.audio-cut.selected{stroke:#000!important;stroke-width:3px}
.offset-line{fill:none;stroke:#1c6dd0;stroke-width:1.2px}.window{fill:#7bc47f;opacity:.25}
.bound{stroke:#d33;stroke-width:1px;stroke-dasharray:5 4}.zero{stroke:#999;stroke-width:1px}
#axis{position:relative;height:18px;font-size:11px;color:#555;border-top:1px solid #ccc}
#axis span{position:absolute;top:2px;transform:translateX(-50%);white-space:nowrap}
.legend{font-size:12px;margin:6px 0 0 96px;line-height:1.8}
.note{font-size:12px;margin:0 0 6px}
.legend span{display:inline-block;width:12px;height:12px;margin:0 4px 0 10px;vertical-align:middle}
.table-box{max-height:480px;overflow:auto;border:1px solid #ddd}
table#cuts{border-collapse:collapse;font-size:12px;width:100%}
#cuts th{position:sticky;top:0;background:#eee;text-align:left;padding:3px 6px;white-space:nowrap}
#cuts td{padding:2px 6px;border-top:1px solid #eee;white-space:nowrap;font-variant-numeric:tabular-nums}
#cuts tr.chosen{background:#fff3b0}#cuts tr.audio td{color:#555}
.swatch{display:inline-block;width:10px;height:10px;margin-right:5px;vertical-align:middle}
#pictures{display:flex;flex-wrap:wrap;gap:12px 28px}
.cut-pictures{display:flex;flex-direction:column}.pair{display:flex;gap:8px;flex-wrap:wrap}
figure{margin:0;position:relative}figcaption{font-size:12px;color:#444;margin-top:2px}
.badge{position:absolute;top:4px;left:4px;background:rgba(0,0,0,.7);color:#fff;font-size:12px;font-weight:600;
padding:1px 6px;border-radius:3px}.badge.after{background:rgba(28,109,208,.85)}
img.thumb{display:block;max-width:100%;height:auto}
)CSS";

} // namespace

// All the report takes from the carve's map: the settings (rates, durations), the two cut
// lists, the slices removed and inserted, and old-to-new times.
ReportWriter::ReportWriter(Contents contents, const CarveMap& map)
    : contents(std::move(contents)), settings(map.GetSettings()), removed(SumOf(map.Removed())),
      inserted(SumOf(map.Inserted()))
{
    // A removal's two sides meet where its cut point lands; an insertion's repeated slice
    // starts its duration before that.
    const auto add = [&](const std::vector<Kerfix::CarveCut>& list, bool video) {
        // Ids count from 1 within each list, giving cut-v1, cut-v2 and cut-a1. The first four
        // characters, "cut-", are cut off again by CutTable and by the script to find the matching
        // table row, so the prefix must keep that length.
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Kerfix::CarveCut& cut = list[i];
            // An insertion of 0.5 s whose cut point lands at 12.0 s is recorded at 11.5 s; a
            // removal landing at 12.0 s stays at 12.0 s.
            const TickTime record = map.Map(cut.time) - (cut.Inserts() ? cut.duration : TickTime());
            cuts.push_back(ShownCut{cut, video, record, std::string(video ? "cut-v" : "cut-a") + std::to_string(i + 1)});
        }
    };
    // Without video the cut points only say where the sound was cut; its own cuts show that.
    if (settings.hasVideo) add(map.VideoCuts(), true);
    // Must be taken between the two calls of add: it marks where the video cuts end and the audio
    // cuts begin in the shared list. Without video it is 0, and the whole list is sound.
    videoCutCount = cuts.size();
    add(map.AudioCuts(), false);

    // Inside this body the plain name is the constructor's parameter, already moved from, so the
    // member has to be reached through this.
    if (this->contents.sync && settings.hasVideo && !this->contents.sync->offsets.empty()) {
        const std::vector<float>& offsets = this->contents.sync->offsets;
        // The offsets are indexed by frame after the carve, but the lane's x is time before it. So
        // each original frame looks up the place it moved to: at 25 fps, frame 100 (4 s) that
        // lands at 3.2 s reads offset 80 and is drawn at 4 s. Frames that land outside the list
        // get no point.
        const std::int64_t frames = settings.originalDuration.ToFrame64(settings.frameRate);
        for (std::int64_t f = 0; f < frames; ++f) {
            const TickTime before(f, settings.frameRate);
            const std::int64_t after = map.Map(before).ToFrame64(settings.frameRate);
            if (after >= 0 && after < std::int64_t(offsets.size()))
                syncPoints.push_back(SyncPoint{before.ToSeconds(), offsets[std::size_t(after)]});
        }
    }
}

// The comparison ignores case, so Report.HTML passes. A name that is nothing but ".html" is
// refused, because std::filesystem takes a leading dot as part of the stem and reports no
// extension.
void ReportWriter::CheckName(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold for bytes outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension != ".html")
        throw ToolError(kExitUsage, path + ": the report is an HTML page; give --report a name ending in .html");
}

// Picks up to `count` video cuts spread evenly over the list, in list order. Returns an empty list
// when there is no video, no cut or nothing asked for; past that test the division below cannot be
// by zero.
std::vector<Kerfix::CarveCut> ReportWriter::CutsToPicture(const CarveMap& map, std::size_t count)
{
    const std::vector<Kerfix::CarveCut>& cuts = map.VideoCuts();
    std::vector<Kerfix::CarveCut> chosen;
    if (!map.GetSettings().hasVideo || cuts.empty() || count == 0) return chosen;
    const std::size_t shown = std::min(count, cuts.size());
    // Splits the list into `shown` equal parts and takes the middle of each: 3 out of 10 cuts
    // gives indices 1, 5 and 8. With `shown` equal to the number of cuts the formula comes down to
    // i, so each cut is taken once, and no index is ever repeated.
    for (std::size_t i = 0; i < shown; ++i) chosen.push_back(cuts[(2 * i + 1) * cuts.size() / (2 * shown)]);
    return chosen;
}

// The source's timecode at the sequence's frame rate (the grid the cuts are on), of the
// nearest frame, as the cut list and the timelines write it.
std::string ReportWriter::Timecode(const TickTime& time) const
{
    // The alignment comes before the clamp, so a time that rounds to a frame before zero is still
    // written as the start of the sequence. The namespace is spelled out in the call because the
    // plain name would find this method instead of the free function.
    const tessera::FrameRate& rate = settings.frameRate;
    return KerfixTool::Timecode(std::max(TickTime(), time.AlignToNearestFrame(rate)), rate, settings.timecodeStart,
                                settings.dropFrame);
}

// Name, value and extra text are escaped here, so callers pass them raw; escaping them beforehand
// would show the entities on the page. The id is written as given and has to be a plain word.
void ReportWriter::Card(std::ostream& html, const char* id, const std::string& name, const std::string& value,
                        const std::string& more, bool warn)
{
    html << "<div class=\"card" << (warn ? " warn" : "") << "\" id=\"" << id << "\"><div class=\"name\">"
         << Escape(name) << "</div><div class=\"value\">" << Escape(value) << "</div><div class=\"more\">"
         << Escape(more) << "</div></div>\n";
}

// Early sound is a negative offset, so the lead is negated before it is compared with the lag: a
// lead of -0.050 and a lag of 0.030 give a worst of 50 ms. The card turns to its warning look only
// when a bound exists and the worst is strictly beyond it.
void ReportWriter::SyncCard(std::ostream& html, const Sync& sync)
{
    const float worst = std::max(-sync.worstLead, sync.worstLag);
    // An offset exactly on a window limit counts as inside.
    const std::size_t outside = std::count_if(sync.offsets.begin(), sync.offsets.end(),
                                              [](float v) { return v < kWindowEarly || v > kWindowLate; });
    // With no offsets the share is 0 instead of a division by zero.
    const double share = sync.offsets.empty() ? 0.0 : 100.0 * double(outside) / double(sync.offsets.size());
    Card(html, "card-sync", "Worst sync", Milliseconds(worst),
         "sound up to " + Milliseconds(-sync.worstLead) + " early, " + Milliseconds(sync.worstLag) + " late; " +
             (sync.bound ? "bound " + Milliseconds(*sync.bound) : std::string("no bound")) + "; " + Number(share, 1) +
             " % of frames outside −40/+60 ms",
         sync.bound && worst > *sync.bound);
}

std::string ReportWriter::Summary() const
{
    // Frame counts need a rate even for a sequence of sound alone; the rate of the action curve
    // then stands in.
    const tessera::FrameRate rate = settings.hasVideo ? settings.frameRate : contents.analysisRate;
    const auto frames = [&](const TickTime& t) { return std::to_string(t.AlignToNearestFrame(rate).ToFrame64(rate)); };
    // Video cuts are the range from `video` to `audio`, sound cuts the range from `audio` to the
    // end. The counts below rely on this split, set in the constructor.
    const auto video = cuts.begin(), audio = cuts.begin() + std::ptrdiff_t(videoCutCount);
    const auto count = [](auto first, auto last, auto&& which) {
        return std::to_string(std::count_if(first, last, [&](const ShownCut& c) { return which(c.cut); }));
    };
    // The cuts that define the carve: the video's, or without video the sound's.
    const auto editedEnd = settings.hasVideo ? audio : cuts.end();
    const auto edited = settings.hasVideo ? video : audio;
    TickTime longest;
    TickTime previous;
    // Measures the gaps from the start to the first cut and between neighbouring cuts, which needs
    // the list in time order; the gap after the last cut is added below the loop. Cuts at 10 s and
    // 45 s in a 60 s sequence leave gaps of 10, 35 and 15 s, so 35 s is shown. Without cuts the
    // result is the whole duration.
    for (auto cut = edited; cut != editedEnd; ++cut) {
        longest = std::max(longest, cut->cut.time - previous);
        previous = cut->cut.time;
    }
    longest = std::max(longest, settings.originalDuration - previous);
    const double minutes = settings.originalDuration.ToSeconds() / 60.0;
    double scoreSum = 0;
    for (auto cut = audio; cut != cuts.end(); ++cut) scoreSum += cut->cut.score;
    const std::size_t audioCount = cuts.size() - videoCutCount;

    std::ostringstream html;
    const auto card = [&html](const char* id, const std::string& name, const std::string& value,
                              const std::string& more, bool warn = false) { Card(html, id, name, value, more, warn); };
    html << "<div class=\"cards\">\n";
    card("card-target", "Target", SecondsWithUnit(contents.targetDuration), frames(contents.targetDuration) + " frames");
    // Relative to the original duration: 60 s carved to 45 s gives -25.0 %. An empty sequence
    // gives 0 instead of a division by zero. The plus sign is added by hand in the card, since the
    // number brings only a minus of its own.
    const double change = settings.originalDuration > TickTime()
                              ? 100.0 * (settings.carvedDuration - settings.originalDuration).ToSeconds() /
                                    settings.originalDuration.ToSeconds()
                              : 0.0;
    card("card-reached", "Reached", SecondsWithUnit(settings.carvedDuration),
         frames(settings.carvedDuration) + " frames, " + (change > 0 ? "+" : "") + Number(change, 1) + " % of " +
             SecondsWithUnit(settings.originalDuration));
    if (settings.hasVideo)
        card("card-cuts", "Cuts", std::to_string(videoCutCount) + " video",
             count(video, audio, HasTransition) + " with a dissolve; " + std::to_string(audioCount) + " audio");
    else
        card("card-cuts", "Cuts", std::to_string(audioCount) + " audio",
             count(audio, cuts.end(), HasTransition) + " with a crossfade; no video");
    // The sync and time cards appear only when the run supplied those values; the other cards are
    // always there.
    if (contents.sync) SyncCard(html, *contents.sync);
    if (contents.secondsTaken) card("card-time", "Time taken", Duration(*contents.secondsTaken), "the whole run");
    html << "</div>\n<details><summary>Details</summary>\n<table id=\"summary\">\n";
    const auto row = [&](const char* id, const std::string& name, const std::string& value) {
        html << "<tr id=\"" << id << "\"><th>" << Escape(name) << "</th><td>" << Escape(value) << "</td></tr>\n";
    };
    row("input", "Input", contents.input);
    if (!contents.output.empty()) row("output", "Output", contents.output);
    row("duration-before", "Duration before",
        SecondsWithUnit(settings.originalDuration) + " (" + frames(settings.originalDuration) + " frames)");
    row("duration-target", "Target", SecondsWithUnit(contents.targetDuration));
    row("duration-after", "Duration after",
        SecondsWithUnit(settings.carvedDuration) + " (" + frames(settings.carvedDuration) + " frames)");
    // The slice durations were summed as times first, so rounding to a frame happens once on the
    // total and not slice by slice.
    row("frames-removed", "Frames removed", frames(removed));
    row("frames-inserted", "Frames inserted", frames(inserted));
    row("video-cuts", "Video cuts",
        std::to_string(videoCutCount) + " (" + count(video, audio, HasTransition) + " with a dissolve)");
    // The mean is left out when there is no sound cut, where it would divide by zero.
    row("audio-cuts", "Audio cuts",
        std::to_string(audioCount) + " (" + count(audio, cuts.end(), HasTransition) + " with a crossfade)" +
            (audioCount == 0 ? "" : ", mean similarity " + Number(scoreSum / double(audioCount), 3)));
    row("longest-run", "Longest run without a cut", SecondsWithUnit(longest) + " (" + frames(longest) + " frames)");
    // Counts the same cuts as the longest run does: the video's, or without video the sound's. 30
    // cuts in 90 s give 20.0.
    row("cuts-per-minute", "Cuts per minute", minutes > 0 ? Number(double(editedEnd - edited) / minutes, 1) : "0");
    row("still-protection", "Still stretches protected",
        contents.keepStills ? "yes, from " + SecondsWithUnit(contents.shortestStill) : "no");
    html << "</table>\n</details>\n";
    return html.str();
}

// Draws three layers in order: the still stretches at the back, the curve, and the hidden marker
// line the script moves to a picked cut. Curve entry i belongs to frame i at the analysis rate,
// and FLT_MAX marks a frame without a measurement.
std::string ReportWriter::CurveLane() const
{
    const std::vector<float>& curve = contents.actionCurve;
    const tessera::FrameRate rate = contents.analysisRate;
    // Scaled to the bulk of the values: a scene change would flatten everything else; higher
    // values are drawn at the top.
    std::vector<float> finite;
    // A copy, because nth_element below reorders its input and the curve has to stay in frame
    // order.
    for (float v : curve)
        if (v != FLT_MAX) finite.push_back(v);
    // The scale never ends below 2, so small noise in a quiet sequence is not blown up to the full
    // height, and there is still a scale when nothing was measured.
    float top = 2.0f;
    if (!finite.empty()) {
        // The index always lies inside the list: 200 values give 196, a single value gives 0. If
        // the value there is 8, the scale ends at 10 and a peak of 15 is drawn at the top edge.
        const auto percentile = finite.begin() + std::ptrdiff_t(finite.size() * 98 / 100);
        std::nth_element(finite.begin(), percentile, finite.end());
        top = std::max(top, 1.25f * *percentile);
    }
    // SVG's y grows downwards, so 0 is drawn at 100 and the top of the scale at 0.
    const auto y = [&](float v) { return kLaneUnits * (1.0 - double(std::min(v, top)) / double(top)); };
    std::ostringstream svg;
    svg << "<div class=\"row\"><div class=\"name-of-lane\">action<br>0 to " << Number(top, 1)
        << "</div>\n<svg class=\"lane\" id=\"action-curve\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
        << X(settings.originalDuration) << " " << kLaneUnits << "\" preserveAspectRatio=\"none\">\n";

    // Still stretches that kept no cut (only pictures are still).
    const std::int64_t shortest = std::max<std::int64_t>(1, contents.shortestStill.ToFrame64(rate));
    // Cut points as frames at the analysis rate, the unit the curve is indexed in. The binary
    // search below needs them in ascending order, which they take from the video cut list.
    std::vector<std::int64_t> cutFrames;
    for (std::size_t i = 0; i < videoCutCount; ++i) cutFrames.push_back(cuts[i].cut.time.ToFrame64(rate));
    svg << "<g class=\"still-runs\">\n";
    const std::int64_t stillFrames = settings.hasVideo ? std::int64_t(curve.size()) : 0;
    // Runs one step past the last frame, which counts as not still, so that a still stretch
    // reaching the end is closed and drawn as well. An unmeasured frame ends a stretch too,
    // FLT_MAX being above the limit. Without video only that extra step runs and nothing is drawn.
    for (std::int64_t f = 0, start = -1; f <= stillFrames; ++f) {
        const bool still = f < stillFrames && curve[std::size_t(f)] < kStillAction;
        if (still && start < 0) start = f;
        if (!still && start >= 0) {
            // Finds the first cut at or after the stretch's first frame. The stretch ends before
            // f, so for frames 100 to 149 a cut at 120 rules it out, while a cut at 150 does not.
            const auto inside = std::lower_bound(cutFrames.begin(), cutFrames.end(), start);
            if (f - start >= shortest && (inside == cutFrames.end() || *inside >= f))
                svg << "<rect class=\"still-run\" x=\"" << X(TickTime(start, rate)) << "\" y=\"0\" width=\""
                    << X(TickTime(f - start, rate)) << "\" height=\"" << kLaneUnits << "\"><title>still, no cut: "
                    << SecondsWithUnit(TickTime(start, rate)) << " to " << SecondsWithUnit(TickTime(f, rate)) << "</title></rect>\n";
            start = -1;
        }
    }
    svg << "</g>\n<g class=\"curve\">\n";
    // The curve, broken where a frame could not be measured.
    std::string points;
    // Ends the current piece of the curve. Unmeasured frames in a row call this with nothing
    // collected, and the test keeps empty polylines out.
    const auto flush = [&] {
        if (!points.empty()) svg << "<polyline class=\"curve-line\" points=\"" << points << "\"/>\n";
        points.clear();
    };
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i] == FLT_MAX) {
            flush();
            continue;
        }
        points += X(TickTime(std::int64_t(i), rate)) + "," + Number(y(curve[i]), 2) + " ";
    }
    flush();
    // Hidden by the style until a cut is picked; the script then sets both x values to the cut's
    // time. It shares the lane's view box, so it follows zooming and panning without further work.
    svg << "</g>\n<line id=\"marker\" class=\"marker\" x1=\"0\" x2=\"0\" y1=\"0\" y2=\"" << kLaneUnits
        << "\"/>\n</svg></div>\n";
    return svg.str();
}

// Each cut: its slice (what was taken out or repeated) and its transition as faint spans,
// seen once zoomed in, and a tick at the cut point coloured by kind.
std::string ReportWriter::CutLane(bool video) const
{
    // Both kinds of cut are drawn by the same loop over their part of the shared list. Colours
    // come from the kind's class for video and from the similarity score, as an inline style, for
    // sound.
    std::ostringstream svg;
    svg << "<div class=\"row\"><div class=\"name-of-lane\">" << (video ? "video cuts" : "audio cuts")
        << "</div>\n<svg class=\"lane\" id=\"" << (video ? "video-cuts" : "audio-cuts")
        << "\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << X(settings.originalDuration) << " "
        << kLaneUnits << "\" preserveAspectRatio=\"none\">\n";
    // The video part ends at the stored count and the sound part starts there, so each cut is
    // drawn in exactly one lane.
    const auto first = cuts.begin() + (video ? 0 : std::ptrdiff_t(videoCutCount));
    const auto last = video ? cuts.begin() + std::ptrdiff_t(videoCutCount) : cuts.end();
    for (auto shown = first; shown != last; ++shown) {
        const Kerfix::CarveCut& cut = shown->cut;
        const bool insertion = cut.Inserts();
        const std::string kind = std::string(insertion ? "insert" : "remove") + (HasTransition(cut) ? " faded" : "");
        // A removed slice lies before its cut point and a repeated one is drawn from it onwards:
        // for 0.4 s at 10 s, a removal covers 9.6 to 10 s and an insertion 10 to 10.4 s.
        const TickTime sliceStart = insertion ? cut.time : cut.time - cut.duration;
        // For sound the inline fill wins over the class's colour, so the slice shows its score and
        // not its kind.
        svg << "<rect class=\"slice " << kind << "\" x=\"" << X(sliceStart) << "\" y=\"0\" width=\"" << X(cut.duration)
            << "\" height=\"" << kLaneUnits << "\"" << (video ? "" : " style=\"fill:" + ScoreColour(cut.score) + "\"")
            << "/>";
        // The transition is centred on the cut point and fills only the lowest 30 of the 100
        // units, so the slice behind it stays visible: 0.2 s at 10 s covers 9.9 to 10.1 s.
        if (HasTransition(cut))
            svg << "<rect class=\"" << (video ? "span transition " + kind : std::string("crossfade")) << "\" x=\""
                << X(cut.time - cut.transitionDuration / 2) << "\" y=\"70\" width=\"" << X(cut.transitionDuration)
                << "\" height=\"30\"/>";
        // The script finds cuts by an id starting with "cut-" on a line element and reads their
        // time from data-time, for clicks as well as for links from the table. Drawn after the
        // rectangles of the same cut, the tick lies on top of them.
        svg << "<line id=\"" << shown->id << "\" data-time=\"" << X(cut.time) << "\" class=\""
            << (video ? "cut " + kind : "audio-cut " + kind) << "\" x1=\"" << X(cut.time) << "\" x2=\"" << X(cut.time)
            << "\" y1=\"0\" y2=\"" << kLaneUnits << "\"";
        if (!video) svg << " style=\"stroke:" << ScoreColour(cut.score) << "\" data-score=\"" << Number(cut.score, 4) << "\"";
        svg << "><title>" << KindName(cut, video) << " of " << Number(cut.duration.ToSeconds() * 1000, 1) << " ms at "
            << SecondsWithUnit(cut.time) << (video ? "" : ", similarity " + Number(cut.score, 3)) << "</title></line>\n";
    }
    svg << "</svg></div>\n";
    return svg.str();
}

// Sound late is up. The lane spans at least the broadcast window and the bound.
std::string ReportWriter::SyncLane() const
{
    // Requires the sync result to be there; Lanes tests for it before calling.
    const Sync& sync = *contents.sync;
    // Half the lane's span: the largest of 100 ms, the worst lead, the worst lag and the bound,
    // plus 15 % so that no line touches the edge. A lead of 50 ms and a lag of 120 ms without a
    // bound give 138 ms.
    const float reach = std::max({0.1f, -sync.worstLead, sync.worstLag, sync.bound.value_or(0.0f)}) * 1.15f;
    // Offset 0 lies in the middle at 50, the full reach late at 0 and the full reach early at 100.
    const auto height = [&](float offset) {
        return kLaneUnits / 2 - kLaneUnits / 2 * double(std::clamp(offset, -reach, reach)) / double(reach);
    };
    const auto y = [&](float offset) { return Number(height(offset), 2); };
    const std::string end = X(settings.originalDuration);
    std::ostringstream svg;
    svg << "<div class=\"row\"><div class=\"name-of-lane\">sync, late ↑<br>±" << Milliseconds(reach)
        << "</div>\n<svg class=\"lane\" id=\"sync-offset\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << end
        << " " << kLaneUnits << "\" preserveAspectRatio=\"none\">\n";
    // A rectangle's y is its upper edge, which here is the late limit. With a reach of 138 ms the
    // window starts at 28.26 and is 36.23 high, down to the early limit at 64.49.
    svg << "<rect class=\"window\" x=\"0\" y=\"" << y(kWindowLate) << "\" width=\"" << end << "\" height=\""
        << Number(height(kWindowEarly) - height(kWindowLate), 2)
        << "\"><title>broadcast window: sound at most 40 ms early, 60 ms late</title></rect>\n";
    svg << "<line class=\"zero\" x1=\"0\" x2=\"" << end << "\" y1=\"" << y(0) << "\" y2=\"" << y(0) << "\"/>\n";
    // The bound is one positive size that holds in both directions, so it is drawn once above and
    // once below the middle.
    if (sync.bound)
        for (const float bound : {*sync.bound, -*sync.bound})
            svg << "<line class=\"bound\" x1=\"0\" x2=\"" << end << "\" y1=\"" << y(bound) << "\" y2=\"" << y(bound)
                << "\"><title>bound " << Milliseconds(*sync.bound) << "</title></line>\n";
    svg << "<polyline class=\"offset-line\" points=\"";
    // The points were collected by original frame, so they already run from left to right. Without
    // video there are none and the polyline stays empty.
    for (const SyncPoint& point : syncPoints) svg << Number(point.seconds, 4) << "," << y(point.offset) << " ";
    svg << "\"/>\n</svg></div>\n";
    return svg.str();
}

// Puts the lanes under each other in one box, so that a single range of time, kept by the script,
// drives them all. The curve lane is always written and comes first; the script relies on that, as
// it measures the width of the first lane to turn pointer positions into times.
std::string ReportWriter::Lanes() const
{
    std::ostringstream html;
    const tessera::FrameRate rate = settings.hasVideo ? settings.frameRate : contents.analysisRate;
    html << "<div class=\"zoom\"><button id=\"zoom-in\" title=\"zoom in\">+</button><button id=\"zoom-out\" "
            "title=\"zoom out\">−</button><button id=\"zoom-all\">whole</button><span id=\"zoom-range\"></span>"
            "<span>· wheel to zoom, drag to move, a cut's link in the table to go to it</span></div>\n";
    // The script reads both attributes as plain seconds. The frame length sets its closest zoom (8
    // frames) and the stretch shown after following a link (50 frames, 2 s at 25 fps); six
    // decimals keep it accurate enough for that.
    html << "<div id=\"lanes\" data-duration=\"" << X(settings.originalDuration) << "\" data-frame=\""
         << Number(TickTime(1, rate).ToSeconds(), 6) << "\">\n"
         << CurveLane() << (settings.hasVideo ? CutLane(true) : std::string()) << CutLane(false);
    if (contents.sync) html << SyncLane();
    html << "<div class=\"row\"><div></div><div id=\"axis\"></div></div>\n</div>\n";
    html << "<p class=\"legend\">";
    if (settings.hasVideo)
        html << "video:<span style=\"background:#d33\"></span>removal<span style=\"background:#f08c00\"></span>"
                "removal + dissolve<span style=\"background:#1c6dd0\"></span>insertion<span "
                "style=\"background:#7b4fd6\"></span>insertion + dissolve<span style=\"background:#7bc47f\"></span>"
                "still stretch kept without a cut<br>";
    // The swatches use the same function as the cuts themselves, so this part of the legend
    // follows a change of the colour scale by itself.
    html << "audio, by similarity:<span style=\"background:" << ScoreColour(0) << "\"></span>0 (unlike)<span style=\"background:" << ScoreColour(0.5f)
         << "\"></span>0.5<span style=\"background:" << ScoreColour(1) << "\"></span>1 (alike)";
    if (contents.sync)
        html << "<br>sync:<span style=\"background:#1c6dd0\"></span>offset<span style=\"background:#bfe3c1\"></span>"
                "broadcast window<span style=\"background:#d33\"></span>bound";
    html << "</p>\n";
    return html.str();
}

// One row per cut in the order of the shared list, video first and then sound, not sorted together
// by time. Source is the cut's time before the carve, record the place computed in the
// constructor; hovering over either shows it in seconds.
std::string ReportWriter::CutTable() const
{
    std::ostringstream html;
    html << "<div class=\"table-box\"><table id=\"cuts\">\n<thead><tr><th>#</th><th>track</th><th>kind</th>"
            "<th>source</th><th>record</th><th>length</th><th>transition</th><th>action</th><th>score</th></tr>"
            "</thead>\n<tbody>\n";
    for (const ShownCut& shown : cuts) {
        const Kerfix::CarveCut& cut = shown.cut;
        // Drops "cut-" from the id: cut-v3 gives the row id row-v3, the label v3 and a link to
        // #cut-v3. Clicking the link changes the page's hash, which makes the script zoom to that
        // cut and mark both its tick and this row.
        html << "<tr id=\"row-" << shown.id.substr(4) << "\"" << (shown.video ? "" : " class=\"audio\"")
             << "><td><a href=\"#" << shown.id << "\">" << shown.id.substr(4) << "</a></td><td>"
             << (shown.video ? "video" : "audio") << "</td><td>" << KindName(cut, shown.video) << "</td><td title=\""
             << SecondsWithUnit(cut.time) << "\">" << Timecode(cut.time) << "</td><td title=\"" << SecondsWithUnit(shown.record)
             << "\">" << Timecode(shown.record) << "</td><td>" << Number(cut.duration.ToSeconds() * 1000, 1)
             << " ms</td><td>" << (HasTransition(cut) ? Number(cut.transitionDuration.ToSeconds() * 1000, 1) + " ms" : "")
             << "</td><td>"
             << (shown.video ? (cut.action == FLT_MAX ? std::string("-") : Number(cut.action, 2)) : std::string())
             << "</td><td>";
        // The last two columns complement each other: a video cut shows its action, or "-" where
        // that is FLT_MAX, and leaves the score empty; a sound cut does the reverse.
        if (!shown.video)
            html << "<span class=\"swatch\" style=\"background:" << ScoreColour(cut.score) << "\"></span>"
                 << Number(cut.score, 3);
        html << "</td></tr>\n";
    }
    html << "</tbody>\n</table></div>\n";
    return html.str();
}

// Shows the pictures handed in with the contents, in their order, as pairs of before and after.
// With no pictures, the sentence depends on whether the sequence has video at all.
std::string ReportWriter::Pictures() const
{
    if (contents.pictures.empty())
        return settings.hasVideo ? "<p>No pictures: the carve made no video cut.</p>\n"
                                 : "<p>No pictures: the sequence has no video.</p>\n";
    std::ostringstream html;
    // `kind` serves as the badge's text, the alternative text and a class name the style knows, so
    // it has to be a plain word. The caption is escaped here.
    const auto image = [&](const ThumbnailRenderer::Picture& picture, const char* kind, const std::string& caption) {
        html << "<figure><span class=\"badge " << kind << "\">" << kind << "</span>";
        // A width of 0 stands for a picture that could not be rendered. It has to be caught here
        // because the encoder throws on an empty size, which would lose the whole report for one
        // missing picture. The others are embedded as data URIs, so the page needs no files beside
        // it.
        if (picture.width > 0)
            html << "<img class=\"thumb " << kind << "\" width=\"" << picture.width << "\" height=\"" << picture.height
                 << "\" alt=\"" << kind << "\" src=\"data:image/png;base64,"
                 << Base64(PngEncoder::Encode(picture.rgb, picture.width, picture.height)) << "\"/>";
        else
            html << "<p>(not rendered)</p>";
        html << "<figcaption>" << Escape(caption) << "</figcaption></figure>";
    };
    // The cut's kind decides the heading and whether the earlier picture is captioned as removed
    // or repeated.
    for (const CutPictures& pictures : contents.pictures) {
        const bool insertion = pictures.cut.Inserts();
        html << "<div class=\"cut-pictures\"><h3>" << (insertion ? "Insertion" : "Removal") << " at "
             << Timecode(pictures.cut.time) << " (" << SecondsWithUnit(pictures.cut.time) << ")</h3><div class=\"pair\">";
        image(pictures.before, "before",
              "before: " + Timecode(pictures.beforeTime) + " (" + SecondsWithUnit(pictures.beforeTime) + ")" +
                  (insertion ? ", repeated" : ", removed"));
        image(pictures.after, "after",
              "after: " + Timecode(pictures.afterTime) + " (" + SecondsWithUnit(pictures.afterTime) + ")");
        html << "</div></div>\n";
    }
    return html.str();
}

// Returns the page as one string and writes no file itself. The input name is escaped in both
// places it is used, title and heading, as it may hold characters HTML reserves; the style and the
// script go in unescaped, since a browser takes their content literally.
std::string ReportWriter::Write() const
{
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>kerfix report: "
         << Escape(contents.input) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<h1>kerfix: "
         << Escape(contents.input) << "</h1>\n";
    html << Summary();
    // The heading mentions sync under the same condition that makes Lanes draw that lane.
    html << "<h2>Action curve, cuts" << (contents.sync ? " and sync" : "") << "</h2>\n" << Lanes();
    html << "<h2>Before and after</h2>\n<section id=\"pictures\">\n" << Pictures() << "</section>\n";
    // States the rate, the counting mode and the start the table's timecodes are based on, using
    // the same settings as the Timecode method, so the note and the rows agree.
    html << "<h2>Every cut</h2>\n<p class=\"note\">times are timecode at "
         << Number(settings.frameRate.GetFramesPerSecond(), 3)
         << " fps (" << (settings.dropFrame ? "drop-frame" : "non-drop") << ", from "
         << KerfixTool::Timecode(TickTime(), settings.frameRate, settings.timecodeStart, settings.dropFrame)
         << "); source is before the carve, record after it</p>\n"
         << CutTable();
    // The script has to come after the sections: it looks up the lanes, the buttons and the marker
    // as soon as it runs, and would fail on elements not parsed yet.
    html << "<script>" << kZoomScript << "</script>\n</body>\n</html>\n";
    return html.str();
}

} // namespace KerfixTool
