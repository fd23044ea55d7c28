/*
 * Checks the HTML report of a carve, mostly by opening it in headless Chromium and asking the DOM
 * what was drawn. Helpers turn short lists of cuts into a map, and the map into the report's
 * contents; Small, SoundOnly and Dense pair the two as samples. ReportInBrowser writes a sample's
 * report to a temporary folder and loads it, and the tests then query the page with scripts.
 * ReportPage runs its tests once per entry of kPages, a sample at a window width. Without a
 * browser the page tests skip, while those of picked cuts and report names still run.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>

#include "ChromiumPage.h"
#include "ReportWriter.h"
#include "ToolError.h"

namespace {

using KerfixTool::CarveMap;
using KerfixTool::ReportWriter;
using KerfixTool::ThumbnailRenderer;
using nlohmann::json;
using tessera::FrameRate;
using tessera::TickTime;

// The samples count their times at this rate, which keeps the expected texts round: a frame is 40
// ms, and frame 60 lies at 2.40 s.
const FrameRate kRate = FrameRate::FromFramesPerSecond(25);

// A cut one frame long. The fixed 3.0f is the action, which the table shows as 3.00; the score
// colours the ticks of audio cuts. Among the samples' video cuts kind 1 comes with a transition
// and kind 3 without, and kind 4 is the one that inserts.
Kerfix::CarveCut Cut(std::uint32_t kind, std::int64_t frame, std::int64_t transitionFrames, float score = 0.0f)
{
    return Kerfix::CarveCut{kind, TickTime(frame, kRate), TickTime(1, kRate), TickTime(transitionFrames, kRate), 3.0f,
                            score};
}

// An even grey of 32 by 18 pixels at three bytes each, 1728 bytes in all.
ThumbnailRenderer::Picture Solid(std::uint8_t level)
{
    ThumbnailRenderer::Picture picture;
    picture.width = 32;
    picture.height = 18;
    picture.rgb.assign(32 * 18 * 3, level);
    return picture;
}

// Both lengths are taken as given and not worked out from cuts, so the caller does the sum: Small
// has 250 frames, less 4 removed, plus 1 inserted, which is 247.
CarveMap::Settings Settings(std::int64_t frames, std::int64_t carvedFrames, bool hasVideo = true)
{
    CarveMap::Settings settings;
    settings.hasVideo = hasVideo;
    settings.frameRate = kRate;
    settings.sampleRate = FrameRate::FromFramesPerSecond(48000);
    settings.originalDuration = TickTime(frames, kRate);
    settings.carvedDuration = TickTime(carvedFrames, kRate);
    return settings;
}

// The map the module makes of these cuts: from the picture's, or without one the sound's, a
// removal at t of d taking out [t - d, t) and an insertion at t repeating d from t.
CarveMap MapOf(const CarveMap::Settings& settings, std::vector<Kerfix::CarveCut> video,
               std::vector<Kerfix::CarveCut> audio)
{
    // A one-frame removal at frame 20 takes out frame 19, the range [19, 20): the cut's time is
    // where the sequence goes on after the gap. An insertion at frame 220 gives [220, 221).
    std::vector<CarveMap::Range> removed, inserted;
    for (const Kerfix::CarveCut& cut : settings.hasVideo ? video : audio)
        if (cut.Inserts()) inserted.push_back({cut.time, cut.duration});
        else removed.push_back({cut.time - cut.duration, cut.duration});
    // The lists may be moved only now, after the loop has read the ranges from one of them. Both
    // are handed over whatever hasVideo says.
    return CarveMap::FromRanges(settings, std::move(removed), std::move(inserted), std::move(video), std::move(audio));
}

// A carve to show: its map and what the report is given besides.
struct Carve {
    CarveMap map;
    // Its target and pictures are derived from a map, so it has to be made from the same map that
    // is stored beside it.
    ReportWriter::Contents contents;
};

// Expects the map's original length as frames, so that the curve has a value for each source
// frame. It has to be more than 50, because entry 50 is overwritten.
ReportWriter::Contents ContentsFor(const CarveMap& map, std::int64_t frames)
{
    ReportWriter::Contents contents;
    // The angle brackets have to reach the page as text and not as a tag; the title is compared
    // with them in place.
    contents.input = "talk <final>.mp4";
    contents.output = "talk-carved.mp4";
    contents.targetDuration = map.GetSettings().carvedDuration;
    // The quiet stretch in the curve below lasts 80 frames, well over these 25, so it counts as a
    // still.
    contents.shortestStill = TickTime(25, kRate);
    contents.analysisRate = kRate;
    for (std::int64_t f = 0; f < frames; ++f)
        contents.actionCurve.push_back(f >= 100 && f < 180 ? 0.5f : 10.0f + 5.0f * std::sin(float(f) * 0.3f));
    // FLT_MAX stands for a frame without a measurement. Frame 50 lies in the moving part, so it
    // breaks the curve's line without touching the still stretch.
    contents.actionCurve[50] = FLT_MAX;
    // Before and after both carry the cut's own time here; the grey levels 40 and 200 tell the two
    // pictures apart.
    for (const Kerfix::CarveCut& cut : ReportWriter::CutsToPicture(map, 2))
        contents.pictures.push_back(ReportWriter::CutPictures{cut, cut.time, cut.time, Solid(40), Solid(200)});
    return contents;
}

// 10 s: moving, a still stretch from frame 100 to 180 that got no cut, moving again; one
// frame that could not be measured; every kind of cut; no sync measured.
Carve Small()
{
    // The audio scores include 0.0 and 1.0 exactly once each, which the colour checks count on.
    // The audio cut at frame 150 falls inside the still stretch, where there is no video cut.
    CarveMap map = MapOf(
        Settings(250, 247), {Cut(1, 20, 4), Cut(3, 40, 0), Cut(1, 60, 4), Cut(3, 200, 0), Cut(4, 220, 0)},
        {Cut(1, 21, 1, 0.0f), Cut(1, 41, 1, 0.2f), Cut(1, 61, 1, 0.5f), Cut(1, 150, 1, 0.8f), Cut(1, 201, 1, 1.0f),
         Cut(4, 221, 1, 0.95f)});
    ReportWriter::Contents contents = ContentsFor(map, 250);
    // Set in this sample alone, so the other two check that the card for it is left out.
    contents.secondsTaken = 75.5;
    // The map is moved only after ContentsFor has read it; the other way round, the contents would
    // come from a moved-from map.
    return Carve{std::move(map), std::move(contents)};
}

// The same cuts, of a sequence with sound only: its cut points are no video cuts.
Carve SoundOnly()
{
    // Reuses both cut lists, but with hasVideo false MapOf takes its ranges from the audio cuts.
    // The contents are built anew, so Small's time taken is not carried over.
    const Carve small = Small();
    CarveMap map = MapOf(Settings(250, 247, false), small.map.VideoCuts(), small.map.AudioCuts());
    ReportWriter::Contents contents = ContentsFor(map, 250);
    return Carve{std::move(map), std::move(contents)};
}

// 477 one-frame removals in 2271 frames (-21 %), every other with a dissolve, each with an
// audio cut beside it, and the sync measured over the carved frames.
Carve Dense()
{
    std::vector<Kerfix::CarveCut> video, audio;
    for (std::int64_t i = 0; i < 477; ++i) {
        // Integer division sets the cuts 4 or 5 frames apart: i = 0 gives 3, i = 1 gives 3 + 4 =
        // 7, and i = 476 gives 3 + 2260 = 2263. The audio cut one frame later, at 2264, still lies
        // before the end at 2271.
        const std::int64_t frame = 3 + i * 2265 / 477;
        video.push_back(Cut(i % 2 ? 1 : 3, frame, i % 2 ? 2 : 0));
        audio.push_back(Cut(1, frame + 1, 1, float(i % 11) / 10.0f));
    }
    CarveMap map = MapOf(Settings(2271, 2271 - 477), std::move(video), std::move(audio));
    ReportWriter::Contents contents = ContentsFor(map, 2271);
    ReportWriter::Sync sync;
    // One offset in seconds for each carved frame, 2271 - 477 = 1794 of them, swinging within 0.03
    // either way.
    for (std::int64_t f = 0; f < 2271 - 477; ++f) sync.offsets.push_back(0.03f * std::sin(float(f) * 0.05f));
    // A single peak above the bound of 0.04, so that a test can look for it in the drawing and the
    // card has to warn. The worst lead and lag are set by hand and have to agree with the offsets.
    sync.offsets[700] = 0.07f;
    sync.bound = 0.04f;
    sync.worstLead = -0.03f;
    sync.worstLag = 0.07f;
    contents.sync = sync;
    return Carve{std::move(map), std::move(contents)};
}

TEST(ReportWriter, PicksCutsSpreadOverTheSpan)
{
    const Carve carve = Small();
    // The video cuts lie at frames 20, 40, 60, 200 and 220. Asked for two, the picks are the
    // second and the fourth, one on each side of the long uncut stretch. Asked for nine, all five
    // come back: the number is an upper limit.
    const std::vector<Kerfix::CarveCut> two = ReportWriter::CutsToPicture(carve.map, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].time, TickTime(40, kRate));
    EXPECT_EQ(two[1].time, TickTime(200, kRate));
    EXPECT_EQ(ReportWriter::CutsToPicture(carve.map, 9).size(), 5u);
}

TEST(ReportWriter, TakesOnlyNamesOfHtmlPages)
{
    // Case does not matter, but the dot does, and nothing may follow the ending: "html" and
    // "report.html/" are both refused below.
    for (const char* name : {"report.html", "Report.HTML", "a.b/c.Html"}) EXPECT_NO_THROW(ReportWriter::CheckName(name));
    for (const char* name : {"report.pdf", "report.htm", "report", "html", "report.html.pdf", "report.html/"}) {
        // Caught by hand because both the exit code and the full message are compared. ADD_FAILURE
        // is reached only if nothing was thrown.
        try {
            ReportWriter::CheckName(name);
            ADD_FAILURE() << name << " was taken";
        } catch (const KerfixTool::ToolError& e) {
            EXPECT_EQ(e.code, KerfixTool::kExitUsage);
            EXPECT_EQ(std::string(e.what()),
                      std::string(name) + ": the report is an HTML page; give --report a name ending in .html");
        }
    }
}

// The report of a carve, opened in headless Chromium.
class ReportInBrowser : public ::testing::Test {
protected:
    // A skip here also keeps gtest from running the test body, so the tests can rely on browser
    // holding a value.
    void SetUp() override
    {
        browser = KerfixTest::ChromiumPage::Browser();
        if (!browser)
            GTEST_SKIP() << "chromium is not installed (scripts/install-dependencies.sh installs it); the report is "
                            "not opened";
    }

    KerfixTest::ChromiumPage& Open(const Carve& carve, int width)
    {
        // The stream is a temporary that closes at the end of this statement, so the whole report
        // is on disk before Chromium loads it.
        std::ofstream(folder.File("report.html")) << ReportWriter(carve.contents, carve.map).Write();
        return page.emplace(*browser, folder.File("report.html"), width, 900);
    }

    // Members are destroyed in reverse order, so page goes before the folder that holds its
    // report.
    KerfixTest::TemporaryFolder folder;
    std::optional<std::string> browser;
    // Empty until Open is called; a second call would destroy the earlier page before making the
    // new one.
    std::optional<KerfixTest::ChromiumPage> page;
};

TEST_F(ReportInBrowser, DrawsTheCurveStillsAndFiguresOfTheCarve)
{
    const Carve carve = Small();
    Open(carve, 1400);
    const auto count = [&](const std::string& selector) {
        return page->Evaluate("document.querySelectorAll('" + selector + "').length").get<int>();
    };
    EXPECT_EQ(count("#action-curve .still-run"), 1);
    EXPECT_EQ(count("#action-curve .curve-line"), 2); // broken at the frame not measured
    // The hue follows the score, from 0 (red) for 0.0 to 120 (green) for 1.0.
    EXPECT_EQ(count("#audio-cuts line[style*=\"hsl(0,75%,42%)\"]"), 1);
    EXPECT_EQ(count("#audio-cuts line[style*=\"hsl(120,75%,42%)\"]"), 1);
    // Two pictured cuts with a before and an after each make four images, embedded in the page as
    // data.
    EXPECT_EQ(count("img.thumb[src^=\"data:image/png;base64,\"]"), 4);
    const auto cell = [&](const std::string& row) {
        return page->Evaluate("document.querySelector('#" + row + " td').textContent").get<std::string>();
    };
    EXPECT_EQ(cell("frames-removed"), "4");
    EXPECT_EQ(cell("frames-inserted"), "1");
    // From the video cut at frame 60 to the one at 200 are 140 frames, and 140 / 25 = 5.6 s. The
    // audio cut at 150 does not end the run.
    EXPECT_EQ(cell("longest-run"), "5.600 s (140 frames)");
    // Five video cuts in the original 10 s. Over the carved 9.88 s the figure would be 30.4.
    EXPECT_EQ(cell("cuts-per-minute"), "30.0");
    // Source and record timecode: the removal at 2.40 s joins frame 60 to frame 58; with the
    // frames taken before it, frame 60 plays as frame 57.
    const json second = page->Evaluate("[...document.querySelectorAll('#row-v3 td')].map(c => c.textContent)");
    // The dissolve of four frames is the 160.0 ms. The last cell stays empty for this video cut.
    EXPECT_EQ(second, json({"v3", "video", "removal + dissolve", "00:00:02:10", "00:00:02:07", "40.0 ms", "160.0 ms",
                            "3.00", ""}));
}

TEST_F(ReportInBrowser, DrawsTheSyncOffsetOfEachFrameWhereTheFrameCameFrom)
{
    const Carve carve = Dense();
    Open(carve, 1400);
    const json points = page->Evaluate(
        "[...document.querySelector('#sync-offset .offset-line').points].map(p => [p.x, p.y])");
    // Every frame before the carve, removed ones at the offset of the frame they were joined to.
    ASSERT_EQ(points.size(), 2271u);
    std::size_t latest = 0; // drawn highest
    // SVG's y grows downward, so the smallest y is the highest point. Where points are level, the
    // strict comparison keeps the first.
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i][0].get<double>(), double(i) / 25.0, 1e-4);
        if (points[i][1].get<double>() < points[latest][1].get<double>()) latest = i;
    }
    // The peak was set at carved frame 700, while the line runs over source frames, so the frame
    // found has to map back to 700.
    EXPECT_EQ(carve.map.Map(TickTime(std::int64_t(latest), kRate)).ToFrame64(kRate), 700);
    EXPECT_EQ(page->Evaluate("document.querySelectorAll('#sync-offset .bound').length"), 2);
    EXPECT_EQ(page->Evaluate("document.querySelectorAll('#sync-offset .window').length"), 1);
}

struct PageCase {
    const char* name;
    // A function and not a finished Carve, so a sample is built only when a test needs it.
    Carve (*make)();
    int width;
};

// gtest finds this overload by the argument's type and uses it to print the parameter, which would
// otherwise appear as raw bytes.
void PrintTo(const PageCase& c, std::ostream* out)
{
    *out << c.name << " at " << c.width << " px";
}

// Loads its parameter's sample before each test body, so the tests start with an open page and
// take their expected values from carve.
class ReportPage : public ReportInBrowser, public ::testing::WithParamInterface<PageCase> {
protected:
    void SetUp() override
    {
        ReportInBrowser::SetUp();
        // A skip in the base class returns only from that SetUp and not from this one. Without the
        // check, Open would dereference an empty browser.
        if (!IsSkipped()) Open(carve, GetParam().width);
    }

    // Every lane's view box as [x, width].
    json ViewBoxes() { return page->Evaluate("[...document.querySelectorAll('svg.lane')].map(l => "
                                             "[l.viewBox.baseVal.x, l.viewBox.baseVal.width])"); }

    // gtest sets the parameter before it constructs the fixture, so this initializer may read it.
    Carve carve = GetParam().make();
};

TEST_P(ReportPage, RendersWithoutErrorsAndFitsTheWindow)
{
    EXPECT_EQ(page->Problems(), std::vector<std::string>{});
    EXPECT_EQ(page->Evaluate("document.title"), "kerfix report: talk <final>.mp4");
    // Nothing sticks out sideways: no horizontal scrolling at this width.
    EXPECT_LE(page->Evaluate("document.documentElement.scrollWidth").get<int>(), GetParam().width);
    const json lanes = page->Evaluate("[...document.querySelectorAll('svg.lane')].map(l => l.id)");
    json expected{"action-curve", "video-cuts", "audio-cuts"};
    if (carve.contents.sync) expected.push_back("sync-offset");
    // The sync lane is appended at the end, so index 1 is "video-cuts" with or without it.
    if (!carve.map.GetSettings().hasVideo) expected.erase(1);
    EXPECT_EQ(lanes, expected);
    // Each lane is drawn across the same width, which the axis labels share.
    const json widths = page->Evaluate("[...document.querySelectorAll('svg.lane, #axis')].map(l => "
                                       "Math.round(l.getBoundingClientRect().width))");
    for (const json& width : widths) EXPECT_EQ(width, widths[0]);
    // About eight time labels, in order, inside the lanes' width.
    const json labels = page->Evaluate("[...document.querySelectorAll('#axis span')].map(s => parseFloat(s.style.left))");
    EXPECT_GE(labels.size(), 4u);
    EXPECT_LE(labels.size(), 12u);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Positions are percentages of the axis width, and each label has to stand at least one
        // per cent after the one before it.
        EXPECT_GE(labels[i].get<double>(), i == 0 ? 0.0 : labels[i - 1].get<double>() + 1) << labels;
        EXPECT_LE(labels[i].get<double>(), 100.0) << labels;
    }
    // Stills are of pictures: a sequence without video has none to keep.
    if (!carve.map.GetSettings().hasVideo) {
        EXPECT_EQ(page->Evaluate("document.querySelectorAll('#action-curve .still-run').length"), 0);
    }

    // A missing element makes the script yield null, which becomes an empty string. The checks
    // below take an empty text to mean that the card is absent.
    const auto text = [&](const std::string& id) {
        std::string expression = "(e => e && e.textContent)(document.getElementById('" + id + "'))";
        const json value = page->Evaluate(expression);
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    const CarveMap::Settings& settings = carve.map.GetSettings();
    EXPECT_NE(text("card-target").find(std::to_string(carve.contents.targetDuration.ToFrame64(kRate)) + " frames"),
              std::string::npos);
    EXPECT_NE(text("card-reached").find(std::to_string(settings.carvedDuration.ToFrame64(kRate)) + " frames"),
              std::string::npos);
    // textContent joins label and value without a space, hence "Cuts5 video" for Small and "Cuts6
    // audio" for SoundOnly. rfind from position 0 matches only at the start.
    EXPECT_EQ(text("card-cuts").rfind(settings.hasVideo ? "Cuts" + std::to_string(carve.map.VideoCuts().size()) + " video"
                                                        : "Cuts" + std::to_string(carve.map.AudioCuts().size()) + " audio",
                                      0),
              0u)
        << text("card-cuts");
    EXPECT_EQ(text("card-sync").empty(), !carve.contents.sync);
    EXPECT_EQ(text("card-time").empty(), !carve.contents.secondsTaken);
    if (carve.contents.sync) {
        // The worst lag of 0.07 s is the larger offset, and it exceeds the bound of 0.04 s, hence
        // the warning.
        EXPECT_NE(text("card-sync").find("70 ms"), std::string::npos) << text("card-sync");
        EXPECT_EQ(page->Evaluate("document.getElementById('card-sync').classList.contains('warn')"), true);
    }
    if (carve.contents.secondsTaken) {
        // 75.5 s is shown rounded to whole seconds: 60 + 16.
        EXPECT_EQ(text("card-time"), "Time taken1 min 16 sthe whole run");
    }
}

TEST_P(ReportPage, TablesEveryCutAndLinksItToItsTick)
{
    // SoundOnly passes video cuts to its map too, but the report is expected to leave them out.
    const std::vector<Kerfix::CarveCut> video =
        carve.map.GetSettings().hasVideo ? carve.map.VideoCuts() : std::vector<Kerfix::CarveCut>();
    const std::vector<Kerfix::CarveCut>& audio = carve.map.AudioCuts();
    EXPECT_EQ(page->Evaluate("document.querySelectorAll('#cuts tbody tr').length"), video.size() + audio.size());
    // Each row's link leads to a tick at the cut's time, of the row's track.
    const json rows = page->Evaluate(R"([...document.querySelectorAll('#cuts tbody tr')].map(r => {
        const tick = document.getElementById(r.querySelector('a').hash.slice(1));
        return [r.cells[1].textContent, tick ? tick.closest('svg').id : '', tick ? Number(tick.dataset.time) : -1];
    }))");
    // A link that leads to no tick gives an empty lane and a time of -1, which match no cut.
    ASSERT_EQ(rows.size(), video.size() + audio.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Video rows come first, so audio indices are shifted by their count: in Small, row 5 is
        // audio[0].
        const bool isVideo = i < video.size();
        const Kerfix::CarveCut& cut = isVideo ? video[i] : audio[i - video.size()];
        EXPECT_EQ(rows[i][0], isVideo ? "video" : "audio") << i;
        EXPECT_EQ(rows[i][1], isVideo ? "video-cuts" : "audio-cuts") << i;
        EXPECT_NEAR(rows[i][2].get<double>(), cut.time.ToSeconds(), 1e-4) << i;
    }
    // Ticks by kind, dissolves and crossfades as spans of their own.
    const auto count = [&](const std::string& selector) {
        return page->Evaluate("document.querySelectorAll('" + selector + "').length").get<std::size_t>();
    };
    // The two flags split a list into four groups that do not overlap; a cut is faded if its
    // transition is longer than zero.
    const auto kinds = [](const std::vector<Kerfix::CarveCut>& list, bool insertion, bool faded) {
        return std::size_t(std::count_if(list.begin(), list.end(), [&](const Kerfix::CarveCut& c) {
            return c.Inserts() == insertion && (c.transitionDuration > TickTime()) == faded;
        }));
    };
    EXPECT_EQ(count("#video-cuts line.cut.remove:not(.faded)"), kinds(video, false, false));
    EXPECT_EQ(count("#video-cuts line.cut.remove.faded"), kinds(video, false, true));
    EXPECT_EQ(count("#video-cuts line.cut.insert:not(.faded)"), kinds(video, true, false));
    EXPECT_EQ(count("#video-cuts line.cut.insert.faded"), kinds(video, true, true));
    EXPECT_EQ(count("#video-cuts rect.transition"), kinds(video, false, true) + kinds(video, true, true));
    EXPECT_EQ(count("#audio-cuts line.audio-cut"), audio.size());
    EXPECT_EQ(count("#audio-cuts rect.crossfade"), kinds(audio, false, true) + kinds(audio, true, true));
}

TEST_P(ReportPage, ZoomsAllLanesTogetherToALinkedCut)
{
    const double whole = carve.map.GetSettings().originalDuration.ToSeconds();
    for (const json& box : ViewBoxes()) {
        EXPECT_EQ(box[0], 0);
        EXPECT_NEAR(box[1].get<double>(), whole, 1e-4);
    }
    // Row and tick numbers start at 1, so the size of the list is also the last cut's number:
    // row-a6 in Small.
    const std::size_t last = carve.map.AudioCuts().size();
    const double time = carve.map.AudioCuts().back().time.ToSeconds();
    // The expression clicks and then yields a promise that resolves 100 ms later. A browser
    // reports a changed hash only after the click has returned, so the page needs that time before
    // the boxes are read.
    page->Evaluate("document.querySelector('#row-a" + std::to_string(last) +
                   " a').click(), new Promise(r => setTimeout(r, 100))");
    for (const json& box : ViewBoxes()) {
        EXPECT_LT(box[1].get<double>(), whole / 2);
        EXPECT_LE(box[0].get<double>(), time);
        EXPECT_GE(box[0].get<double>() + box[1].get<double>(), time);
        // Dense puts this to the test: its last audio cut at 90.56 s is 0.28 s from the end at
        // 90.84 s, so a wider window centred on it would stick out.
        EXPECT_LE(box[0].get<double>() + box[1].get<double>(), whole + 1e-9) << "zoomed past the end";
    }
    EXPECT_EQ(page->Evaluate("document.querySelector('#audio-cuts .selected').id"), "cut-a" + std::to_string(last));
    EXPECT_NEAR(page->Evaluate("Number(document.getElementById('marker').getAttribute('x1'))").get<double>(), time,
                1e-4);

    // The wheel zooms out about the pointer, never past the whole span; the buttons as well.
    page->Evaluate("document.getElementById('lanes').dispatchEvent(new WheelEvent('wheel', {deltaY: 100000, "
                   "clientX: 200, clientY: 100, cancelable: true}))");
    for (const json& box : ViewBoxes()) {
        EXPECT_EQ(box[0], 0);
        EXPECT_NEAR(box[1].get<double>(), whole, 1e-4);
    }
    // Starts from the whole span that the wheel has just restored; one press halves it, from 10 s
    // to 5 s in Small.
    page->Evaluate("document.getElementById('zoom-in').click()");
    for (const json& box : ViewBoxes()) EXPECT_NEAR(box[1].get<double>(), whole / 2, 1e-4);
}

TEST_P(ReportPage, AClickNearACutShowsItsRowInTheTable)
{
    // The last cut of the last lane of cuts: its row is far down the table.
    const std::string id = "cut-a" + std::to_string(carve.map.AudioCuts().size());
    const json at = page->Evaluate("(r => [r.x + r.width / 2, r.y + r.height / 2])(document.getElementById('" + id +
                                   "').getBoundingClientRect())");
    // Clicks at a position and not on the element, so the page has to find the cut from where the
    // pointer is.
    page->Click(at[0].get<double>(), at[1].get<double>());
    // substr(4) drops "cut-", so cut-a477 pairs with row-a477.
    EXPECT_EQ(page->Evaluate("document.querySelector('#cuts tr.chosen').id"), "row-" + id.substr(4));
    EXPECT_EQ(page->Evaluate("document.querySelector('.selected').id"), id);
    // Shown in the table's box without moving the page.
    EXPECT_EQ(page->Evaluate(R"((row => {
        const box = row.closest('.table-box').getBoundingClientRect(), r = row.getBoundingClientRect();
        return r.top >= box.top && r.bottom <= box.bottom;
    })(document.querySelector('#cuts tr.chosen')))"),
              true);
    // Scrolling a row into view can move the window along with the box, so the window is checked
    // as well.
    EXPECT_EQ(page->Evaluate("window.scrollY"), 0);
}

TEST_P(ReportPage, LabelsPicturesBeforeAndAfterWithTheirTimes)
{
    const json figures = page->Evaluate(
        "[...document.querySelectorAll('#pictures figure')].map(f => [f.querySelector('.badge').textContent, "
        "f.querySelector('img').alt, f.querySelector('figcaption').textContent])");
    // Figures come in pairs, before and then after, so figure i belongs to cut i / 2: figure 3 is
    // the second cut's after picture.
    ASSERT_EQ(figures.size(), 2 * carve.contents.pictures.size());
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const std::string kind = i % 2 ? "after" : "before";
        const ReportWriter::CutPictures& pictures = carve.contents.pictures[i / 2];
        const TickTime time = i % 2 ? pictures.afterTime : pictures.beforeTime;
        char seconds[32];
        // Gives "(1.600 s)" for frame 40.
        std::snprintf(seconds, sizeof seconds, "(%.3f s)", time.ToSeconds());
        EXPECT_EQ(figures[i][0], kind);
        EXPECT_EQ(figures[i][1], kind);
        EXPECT_EQ(figures[i][2].get<std::string>().rfind(kind + ": ", 0), 0u) << figures[i][2];
        EXPECT_NE(figures[i][2].get<std::string>().find(seconds), std::string::npos) << figures[i][2];
    }
}

// The names become the ends of the test names, so they have to differ and use only characters that
// gtest allows there.
const PageCase kPages[] = {
    {"SmallWide", Small, 1400},
    {"SmallNarrow", Small, 800},
    {"DenseWide", Dense, 1400},
    {"DenseNarrow", Dense, 800},
    {"SoundOnly", SoundOnly, 800},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReportPage, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

} // namespace
