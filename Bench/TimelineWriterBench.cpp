// The OTIO writer on the timeline of a 60-minute carve against the time map writer on the same
// carve: 25 fps, one video and two audio tracks, 9000 one-frame removals (−10 %), each with a
// dissolve, and as many sound cuts a few milliseconds off the picture's, each cut marked. Both
// write every cut once; the ratio of BM_OtioWriter to BM_TimeMapWriter is the figure (the
// other outputs of a carve cost about what the map does).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CarveMap.h"
#include "TimeMapFile.h"
#include "timeline/OtioWriter.h"
#include "timeline/Timeline.h"

namespace {

using tessera::TickTime;

constexpr std::int64_t kFrames = 60 * 60 * 25;
constexpr std::int64_t kCuts = kFrames / 10;
const tessera::FrameRate kFrameRate = tessera::FrameRate::FromFramesPerSecond(25);
const tessera::FrameRate kSampleRate = tessera::FrameRate::FromFramesPerSecond(48000);
const TickTime kFrame(1, kFrameRate);
const TickTime kDissolve(4, kFrameRate);

// Where cut i of the carve lies before it: evenly spread, one frame each.
TickTime CutTime(std::int64_t i, bool sound)
{
    const TickTime time((i + 1) * (kFrames / kCuts) - 1, kFrameRate);
    // The sound's cut lies a few milliseconds off the picture's, on a sample.
    return sound ? time + TickTime(std::int64_t(48 * (i % 7)), kSampleRate) : time;
}

timeline::Timeline CarvedTimeline()
{
    timeline::Timeline carved;
    carved.name = "talk-54";
    timeline::Timeline::Media media;
    media.path = "/media/talk.mp4";
    media.duration = TickTime(kFrames, kFrameRate);
    media.hasVideo = media.hasAudio = true;
    media.sampleRate = 48000;
    media.channelCount = 2;
    carved.media.emplace(media.path, media);
    for (int t = 0; t < 3; ++t) {
        const bool sound = t > 0;
        timeline::Timeline::Track track;
        track.kind = sound ? timeline::TrackKind::Audio : timeline::TrackKind::Video;
        track.name = sound ? "A" + std::to_string(t) : "V1";
        track.groupIndex = std::uint32_t(sound ? t - 1 : 0);
        TickTime source, record;
        for (std::int64_t i = 0; i <= kCuts; ++i) {
            const TickTime end = i < kCuts ? CutTime(i, sound) - kFrame : media.duration;
            timeline::Timeline::Clip clip{record, end - source, source, media.path, sound ? t : 0, "talk.mp4", 0};
            track.clips.push_back(clip);
            record = clip.End();
            source = end + kFrame;
            if (i < kCuts) track.transitions.push_back({record, kDissolve / 2, kDissolve / 2});
        }
        carved.tracks.push_back(std::move(track));
    }
    for (std::int64_t i = 0; i < kCuts; ++i)
        carved.markers.push_back({CutTime(i, false) - TickTime(i, kFrameRate), "remove 12.5", "action 0.31"});
    return carved;
}

KerfixTool::CarveMap CarvedMap()
{
    std::vector<KerfixTool::CarveMap::Range> removed;
    std::vector<Kerfix::CarveCut> videoCuts, audioCuts;
    for (std::int64_t i = 0; i < kCuts; ++i) {
        removed.push_back({CutTime(i, false) - kFrame, kFrame});
        videoCuts.push_back({1, CutTime(i, false), kFrame, kDissolve, 0.31f, 0.0f});
        audioCuts.push_back({1, CutTime(i, true), kFrame, kDissolve / 2, 0.0f, 0.87f});
    }
    const KerfixTool::CarveMap::Settings settings{kFrameRate, kSampleRate, true, TickTime(kFrames, kFrameRate),
                                                  TickTime(kFrames - kCuts, kFrameRate)};
    return KerfixTool::CarveMap::FromRanges(settings, removed, {}, videoCuts, audioCuts);
}

// Times `write`, which gives the file's text, per cut written.
template <class Write>
void Measure(benchmark::State& state, const Write& write)
{
    for (auto _ : state) {
        std::string written = write();
        benchmark::DoNotOptimize(written.data());
        state.counters["bytes"] = double(written.size());
    }
    state.SetItemsProcessed(state.iterations() * kCuts);
}

void BM_OtioWriter(benchmark::State& state)
{
    const timeline::Timeline carved = CarvedTimeline();
    Measure(state, [&carved] { return timeline::OtioWriter::Write(carved); });
}

void BM_TimeMapWriter(benchmark::State& state)
{
    const KerfixTool::CarveMap map = CarvedMap();
    Measure(state, [&map] { return KerfixTool::TimeMapFile::Write(map); });
}

BENCHMARK(BM_OtioWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeMapWriter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
