#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <Kerfix/ResultCodes.h>

#include "Audio/AudioCutAligner.h"
#include "Support/LiveObjects.h"
#include "Support/ScopedSetting.h"
#include "Support/SourceRenderFunction.h"
#include "Support/SyntheticAudioSource.h"

namespace {

using hubkit::classref::InterfaceRef;
using Kerfix::AudioRenderFunction;
using Kerfix::CutList;
using Kerfix::CutPoint;
using Kerfix::IAudioCutAligner;
using Kerfix::SharedCutList;
using KerfixTest::ScopedSetting;
using tessera::FrameRate;
using tessera::TickTime;

const FrameRate k48k = FrameRate::FromFramesPerSecond(48000);
const FrameRate k25fps = FrameRate::FromFramesPerSecond(25);
const FrameRate k100fps = FrameRate::FromFramesPerSecond(100);
constexpr std::int64_t kTicks48k = 5292000;

TickTime Seconds(double s)
{
    return TickTime::FromSeconds(s);
}

// The aligner with its window and settings in view.
class AlignerProbe : public Kerfix::AudioCutAligner {
public:
    using AudioCutAligner::AudioCutAligner;
    using AudioCutAligner::ReadTimeSetting;
    using AudioCutAligner::UpdateAudioWindow;

    std::int64_t BaseIndex() const { return windowBaseIndex; }
    std::int64_t CumulativeOrigin() const { return cumulativeOriginIndex; }
    TickTime WindowStart() const { return windowStart; }
    TickTime WindowLength() const { return windowLength; }
    const boost::circular_buffer<float>& Mono() const { return monoSignal; }
    const boost::circular_buffer<float>& Sums() const { return cumulativeSum; }
    const boost::circular_buffer<float>& Energies() const { return cumulativeEnergy; }

    struct Settings {
        TickTime chunkSize, tolerance, margin, minTransition, maxTransition;
    };
    Settings CurrentSettings() const
    {
        return {EditChunkSize, EditChunkTolerance, AudioChunkMargin, MinTransitionTime, MaxTransitionTime};
    }
};

struct Probe {
    InterfaceRef<IAudioCutAligner> ref;
    AlignerProbe* aligner = nullptr;
};

Probe MakeProbe(const FrameRate& rate, std::uint64_t channels)
{
    Probe p;
    p.ref = hubkit::classref::CreateObjectRef<IAudioCutAligner, AlignerProbe>(rate, channels);
    p.aligner = static_cast<AlignerProbe*>(static_cast<Kerfix::AudioCutAligner*>(p.ref->QueryInterface("Kerfix::AudioCutAligner")));
    return p;
}

// A test signal that names its frame: every absolute sample frame and channel has its own value.
float IndexedSample(std::uint64_t channel, std::int64_t frame)
{
    return static_cast<float>((frame * 7919 + static_cast<std::int64_t>(channel) * 104729) % 10007) / 10007.0f - 0.5f;
}

struct RenderLog {
    std::vector<std::pair<TickTime, TickTime>> calls;
    std::vector<bool> silent;
};

AudioRenderFunction IndexedRender(const std::shared_ptr<RenderLog>& log, const FrameRate& rate)
{
    return [log, rate](const TickTime& start, const TickTime& duration, sonika::AudioBuffer& buffer) {
        log->calls.emplace_back(start, duration);
        buffer.SetNumSampleFrames(static_cast<std::uint32_t>(duration.GetTicks() / rate.GetTicksPerFrame()));
        const std::int64_t first = start.GetTicks() / rate.GetTicksPerFrame();
        for (std::uint64_t c = 0; c < buffer.GetNumChannels(); ++c) {
            for (std::uint32_t j = 0; j < buffer.GetNumSampleFrames(); ++j)
                buffer.GetChannelData(c)[j] = IndexedSample(c, first + j);
            buffer.SetChannelSilent(c, c < log->silent.size() && log->silent[c]);
        }
    };
}

// Every entry of the window against the indexed signal at its absolute frame: the `used`
// channels summed, and both cumulative streams running from the frame they last started at.
void ExpectWindowHolds(const AlignerProbe& probe, const std::vector<std::uint64_t>& used)
{
    const std::int64_t base = probe.BaseIndex();
    const std::int64_t origin = probe.CumulativeOrigin();
    const std::size_t size = probe.Mono().size();
    ASSERT_EQ(size, probe.Sums().size());
    ASSERT_EQ(size, probe.Energies().size());
    ASSERT_LE(origin, base);
    float sum = 0.0f;
    float energy = 0.0f;
    for (std::int64_t n = origin; n < base + static_cast<std::int64_t>(size); ++n) {
        float x = 0.0f;
        float e = 0.0f;
        for (std::uint64_t c : used) {
            const float v = IndexedSample(c, n);
            x += v;
            e += v * v;
        }
        sum += x;
        energy += e;
        if (n < base) continue;
        const std::size_t i = static_cast<std::size_t>(n - base);
        ASSERT_EQ(x, probe.Mono()[i]) << "entry " << i << " base " << base;
        ASSERT_EQ(sum, probe.Sums()[i]) << "entry " << i << " base " << base;
        ASSERT_EQ(energy, probe.Energies()[i]) << "entry " << i << " base " << base;
    }
}

SharedCutList CutsFrom(const std::vector<CutPoint>& cuts)
{
    SharedCutList list = Kerfix::MakeCutList();
    list->assign(cuts.begin(), cuts.end());
    return list;
}

// A one-frame cut of `kind` at frame `frame` of `rate`.
CutPoint OneFrameCut(std::int64_t frame, const FrameRate& rate, std::uint32_t kind)
{
    CutPoint cut;
    cut.kind = kind;
    cut.index = frame;
    cut.time = TickTime(frame, rate);
    cut.duration = TickTime(1, rate);
    return cut;
}

// One-frame cuts of `rate`, one every `every` frames, from frame every / 2 on, before `end`.
std::vector<CutPoint> EvenCuts(const FrameRate& rate, std::int64_t every, const TickTime& end, std::uint32_t kind)
{
    std::vector<CutPoint> cuts;
    for (std::int64_t f = every / 2; TickTime(f + 1, rate) < end; f += every) cuts.push_back(OneFrameCut(f, rate, kind));
    return cuts;
}

TickTime TotalDuration(const CutList& cuts)
{
    TickTime total;
    for (const CutPoint& cut : cuts) total += cut.duration;
    return total;
}

bool SortedByTime(const CutList& cuts)
{
    return std::is_sorted(cuts.begin(), cuts.end(), [](const CutPoint& a, const CutPoint& b) { return a.time < b.time; });
}

// The aligned cuts of a single input cut point over [0, spanEnd).
SharedCutList AlignOneCut(std::uint32_t kind, const TickTime& time, const TickTime& duration,
                          const std::shared_ptr<media::IAudioSource>& source, const TickTime& spanEnd)
{
    CutPoint cut;
    cut.kind = kind;
    cut.time = time;
    cut.duration = duration;
    const SharedCutList output = Kerfix::MakeCutList();
    Kerfix::CreateAudioCutAligner(k48k, 2)->AlignCuts(CutsFrom({cut}), KerfixTest::RenderFromSource(source, k48k),
                                                      TickTime(), spanEnd, output);
    return output;
}

std::shared_ptr<KerfixTest::SyntheticAudioSource> Speech(double seconds, std::uint64_t seed = 3)
{
    const auto frames = static_cast<std::int64_t>(seconds * 48000);
    return KerfixTest::MakeSpeechLike(k48k, 2, frames, seed, frames);
}

TEST(AudioCutAligner, ReadTimeSettingTakesTheLeadingSeconds)
{
    const TickTime before = TickTime::FromTicks(777);
    struct Case {
        std::optional<std::string> text;
        TickTime expected;
    } cases[] = {
        {"0.015abc", TickTime::FromTicks(3810240000)},
        {" 0.02", TickTime::FromTicks(5080320000)},
        {"0", TickTime()},
        {"no number", TickTime()},
        {std::nullopt, before}, // missing: unchanged
        {"-0.01", before},      // negative: refused
        {"1e30", before},       // beyond 360000 s: refused
        {"nan", before},
        {"inf", before},
    };
    for (const Case& c : cases) {
        const ScopedSetting setting("Vel.Fitspan.EditChunkSize", c.text);
        TickTime value = before;
        AlignerProbe::ReadTimeSetting("Vel.Fitspan.EditChunkSize", value);
        EXPECT_EQ(c.expected, value) << c.text.value_or("(missing)");
    }
}

TEST(AudioCutAligner, SmallInsertionsBlendInLongerChunks)
{
    // Ten cuts over a 10 s span; the first one's kind decides whether the blend applies.
    struct Case {
        std::uint32_t kind;
        TickTime spanEnd;
        TickTime cutDuration;
        AlignerProbe::Settings expected;
    } cases[] = {
        {Kerfix::Insert, Seconds(10), Seconds(0.04), // 4 %
         {TickTime::FromTicks(5080320000), TickTime::FromTicks(1524096000), TickTime::FromTicks(15240960000),
          TickTime::FromTicks(10160640000), TickTime::FromTicks(91445760000000000)}},
        {Kerfix::InsertWithTransition, Seconds(10), Seconds(0.06), // 6 %
         {TickTime::FromTicks(2540160000), TickTime::FromTicks(1524096000), TickTime::FromTicks(3048192000),
          TickTime::FromTicks(5080319886), TickTime::FromTicks(91445760000000000)}},
        {Kerfix::Remove, Seconds(10), Seconds(0.04), // removals keep the defaults
         {TickTime::FromTicks(2540160000), TickTime::FromTicks(1524096000), TickTime::FromTicks(3048192000),
          TickTime::FromTicks(5080319886), TickTime::FromTicks(91445760000000000)}},
        {Kerfix::Insert, TickTime(), TickTime(), // 0 / 0: half of each
         {TickTime::FromTicks(3810240000), TickTime::FromTicks(1524096000), TickTime::FromTicks(9144576000),
          TickTime::FromTicks(7620479943), TickTime::FromTicks(91445760000000000)}},
    };
    // One aligner for all: each call starts again from the constructor's values.
    Probe probe = MakeProbe(k48k, 2);
    const auto silence = KerfixTest::MakeSilence(k48k, 2, 48000 * 12);
    for (const Case& c : cases) {
        std::vector<CutPoint> cuts(10);
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            cuts[i].kind = c.kind;
            cuts[i].time = Seconds(0.5 + 0.9 * double(i));
            cuts[i].duration = c.cutDuration;
        }
        probe.ref->AlignCuts(CutsFrom(cuts), KerfixTest::RenderFromSource(silence, k48k), TickTime(), c.spanEnd,
                             Kerfix::MakeCutList());
        const AlignerProbe::Settings s = probe.aligner->CurrentSettings();
        EXPECT_EQ(c.expected.chunkSize, s.chunkSize) << c.kind;
        EXPECT_EQ(c.expected.tolerance, s.tolerance) << c.kind;
        EXPECT_EQ(c.expected.margin, s.margin) << c.kind;
        EXPECT_EQ(c.expected.minTransition, s.minTransition) << c.kind;
        EXPECT_EQ(c.expected.maxTransition, s.maxTransition) << c.kind;
    }
}

TEST(AudioCutAligner, MaxTransitionTimeFromAKeyStaysInForce)
{
    Probe probe = MakeProbe(k48k, 2);
    const SharedCutList none = Kerfix::MakeCutList();
    const AudioRenderFunction render = KerfixTest::RenderFromSource(KerfixTest::MakeSilence(k48k, 2, 48000), k48k);
    {
        const ScopedSetting setting("Vel.Fitspan.MaxTransitionTime", "0.05");
        probe.ref->AlignCuts(none, render, TickTime(), Seconds(1), Kerfix::MakeCutList());
    }
    probe.ref->AlignCuts(none, render, TickTime(), Seconds(1), Kerfix::MakeCutList());
    EXPECT_EQ(TickTime::FromTicks(12700800000), probe.aligner->CurrentSettings().maxTransition);
}

TEST(AudioCutAligner, MaxSampleFramesIsOneMinute)
{
    struct Case {
        std::int64_t hertz;
        std::int64_t frames;
    } cases[] = {{48000, 2880000}, {44100, 2646000}, {96000, 5760000}};
    for (const Case& c : cases)
        EXPECT_EQ(c.frames, Kerfix::CreateAudioCutAligner(FrameRate::FromFramesPerSecond(c.hertz), 2)->GetMaxSampleFrames());
}

TEST(AudioCutAligner, WindowRendersOnlyWhatIsNew)
{
    Probe probe = MakeProbe(k48k, 2);
    const auto log = std::make_shared<RenderLog>();

    probe.aligner->UpdateAudioWindow(Seconds(2), Seconds(3), IndexedRender(log, k48k));
    ASSERT_EQ(1u, log->calls.size());
    EXPECT_EQ(Seconds(1.5), log->calls[0].first);
    EXPECT_EQ(Seconds(2), log->calls[0].second);
    EXPECT_EQ(72000, probe.aligner->BaseIndex());
    EXPECT_EQ(Seconds(1.5), probe.aligner->WindowStart());
    EXPECT_EQ(Seconds(2), probe.aligner->WindowLength());
    EXPECT_EQ(96000u, probe.aligner->Mono().size());
    ExpectWindowHolds(*probe.aligner, {0, 1});

    // Half a second later: the first 0.5 s of entries go, only 3.5 s to 4 s is rendered.
    probe.aligner->UpdateAudioWindow(Seconds(2.5), Seconds(3.5), IndexedRender(log, k48k));
    ASSERT_EQ(2u, log->calls.size());
    EXPECT_EQ(Seconds(3.5), log->calls[1].first);
    EXPECT_EQ(Seconds(0.5), log->calls[1].second);
    EXPECT_EQ(96000, probe.aligner->BaseIndex());
    EXPECT_EQ(96000u, probe.aligner->Mono().size());
    ExpectWindowHolds(*probe.aligner, {0, 1});

    // A range already covered renders nothing but still sets the bounds.
    probe.aligner->UpdateAudioWindow(Seconds(2.5), Seconds(3.2), IndexedRender(log, k48k));
    EXPECT_EQ(2u, log->calls.size());
    EXPECT_EQ(Seconds(2), probe.aligner->WindowStart());
    EXPECT_EQ(Seconds(1.7), probe.aligner->WindowLength());
    ExpectWindowHolds(*probe.aligner, {0, 1});
}

TEST(AudioCutAligner, WindowStartsAtZeroAndRestartsAfterAGap)
{
    Probe probe = MakeProbe(k48k, 2);
    const auto log = std::make_shared<RenderLog>();
    probe.aligner->UpdateAudioWindow(Seconds(0.2), Seconds(1), IndexedRender(log, k48k));
    ASSERT_EQ(1u, log->calls.size());
    EXPECT_EQ(TickTime(), log->calls[0].first);
    EXPECT_EQ(Seconds(1.5), log->calls[0].second);
    EXPECT_EQ(0, probe.aligner->BaseIndex());
    ExpectWindowHolds(*probe.aligner, {0, 1});

    // Past the end of what is buffered: the whole new window, cumulative streams from 0.
    probe.aligner->UpdateAudioWindow(Seconds(10), Seconds(11), IndexedRender(log, k48k));
    ASSERT_EQ(2u, log->calls.size());
    EXPECT_EQ(Seconds(9.5), log->calls[1].first);
    EXPECT_EQ(Seconds(2), log->calls[1].second);
    EXPECT_EQ(456000, probe.aligner->BaseIndex());
    EXPECT_EQ(456000, probe.aligner->CumulativeOrigin());
    ExpectWindowHolds(*probe.aligner, {0, 1});

    // Back before the window's start: it starts afresh there rather than misplacing entries.
    probe.aligner->UpdateAudioWindow(Seconds(9), Seconds(10), IndexedRender(log, k48k));
    ASSERT_EQ(3u, log->calls.size());
    EXPECT_EQ(Seconds(8.5), log->calls[2].first);
    EXPECT_EQ(408000, probe.aligner->CumulativeOrigin());
    ExpectWindowHolds(*probe.aligner, {0, 1});
}

TEST(AudioCutAligner, WindowSumsTheFirstTwoChannelsThatAreNotSilent)
{
    struct Case {
        std::uint64_t channels;
        std::vector<bool> silent;
        std::vector<std::uint64_t> used;
    } cases[] = {
        {2, {}, {0, 1}},
        {2, {true, false}, {1}},
        {2, {false, true}, {0}},
        {2, {true, true}, {}}, // all three streams stay flat
        {3, {}, {0, 1}},       // a third channel never counts
        {1, {}, {0}},
    };
    for (const Case& c : cases) {
        Probe probe = MakeProbe(k48k, c.channels);
        const auto log = std::make_shared<RenderLog>();
        log->silent = c.silent;
        probe.aligner->UpdateAudioWindow(Seconds(2), Seconds(3), IndexedRender(log, k48k));
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.used.size() << " used");
        ExpectWindowHolds(*probe.aligner, c.used);
        if (c.used.empty()) {
            EXPECT_EQ(0.0f, probe.aligner->Energies().back());
        }
    }
}

TEST(AudioCutAligner, WindowIndexHoldsOffTheSampleGrid)
{
    // Cut times at 30000/1001 frames per second fall between the samples of 48 kHz audio; over
    // hundreds of updates every entry must stay at its absolute frame.
    const FrameRate ntsc = FrameRate::FromFramesPerSecond(30000, 1001);
    Probe probe = MakeProbe(k48k, 2);
    const auto log = std::make_shared<RenderLog>();
    const AudioRenderFunction render = IndexedRender(log, k48k);
    std::int64_t frame = 40;
    for (int update = 0; update < 400; ++update) {
        const TickTime lower(frame, ntsc);
        const TickTime upper(frame + 3 + update % 5, ntsc);
        probe.aligner->UpdateAudioWindow(lower, upper, render);
        const TickTime start = lower - Seconds(0.5);
        ASSERT_EQ(start.GetTicks() / kTicks48k, probe.aligner->BaseIndex()) << update;
        // It holds the frames from its start up to its end at least (an end that moves back keeps what is there).
        ASSERT_LE((upper + Seconds(0.5)).GetTicks() / kTicks48k - probe.aligner->BaseIndex(),
                  static_cast<std::int64_t>(probe.aligner->Mono().size()))
            << update;
        ExpectWindowHolds(*probe.aligner, {0, 1});
        if (testing::Test::HasFatalFailure()) return;
        frame += 1 + update % 3;
    }
}

TEST(AudioCutAligner, WindowEnergiesKeepSmallTermsAfterLongRuns)
{
    // A minute of loud noise, then softer noise. Summed over the whole minute, the cumulative
    // energy would pass 480000, where one 32-bit step is 0.03: every soft frame's energy (at most
    // 0.0098) would round away and the stretch would measure 0. Restarted within the last
    // windows, the steps stay near 0.001; 10 % allows for the rounding of the softest frames.
    const auto loud = KerfixTest::MakeNoise(k48k, 2, 48000 * 62, 21, 0.5f);
    const auto quiet = KerfixTest::MakeNoise(k48k, 2, 48000 * 62, 22, 0.07f);
    const AudioRenderFunction render = [&](const TickTime& start, const TickTime& duration, sonika::AudioBuffer& buffer) {
        buffer.SetNumSampleFrames(static_cast<std::uint32_t>(duration.GetTicks() / kTicks48k));
        const std::int64_t first = start.GetTicks() / kTicks48k;
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t j = 0; j < buffer.GetNumSampleFrames(); ++j) {
                const std::int64_t n = first + j;
                buffer.GetChannelData(c)[j] = n < 48000 * 60 ? loud->Sample(c, n) : quiet->Sample(c, n);
            }
    };
    Probe probe = MakeProbe(k48k, 2);
    for (double t = 1.0; t <= 60.5; t += 0.5) probe.aligner->UpdateAudioWindow(Seconds(t), Seconds(t + 1), render);
    // The window now covers 60 s to 62 s; measure 0.016 s of the soft noise.
    const std::int64_t from = 48000 * 61 - probe.aligner->BaseIndex();
    const std::int64_t to = from + 768;
    double expected = 0.0;
    for (std::int64_t n = 48000 * 61 + 1; n <= 48000 * 61 + 768; ++n) {
        const double a = quiet->Sample(0, n);
        const double b = quiet->Sample(1, n);
        expected += a * a + b * b;
    }
    const double measured = probe.aligner->Energies()[to] - probe.aligner->Energies()[from];
    EXPECT_NEAR(expected, measured, 0.1 * expected);
}

TEST(AudioCutAligner, EmptyInputReturnsAtOnce)
{
    Probe probe = MakeProbe(k48k, 2);
    const auto calls = std::make_shared<int>(0);
    int progressCalls = 0;
    probe.ref->SetProgressCallback([&](float) { ++progressCalls; });
    const SharedCutList output = CutsFrom({CutPoint{}});
    EXPECT_EQ(0, probe.ref->AlignCuts(Kerfix::MakeCutList(),
                                      KerfixTest::RenderFromSource(Speech(2), k48k, calls), TickTime(), Seconds(2),
                                      output));
    EXPECT_EQ(0, *calls);
    EXPECT_EQ(0, progressCalls);
    EXPECT_EQ(1u, output->size());
}

TEST(AudioCutAligner, AShortFirstCutCarriesItsDuration)
{
    // One-frame cuts at 100 frames per second are 0.01 s, not more than EditChunkSize: the
    // first places nothing and hands its duration on, so the second has 0.02 s to spend.
    const auto source = Speech(4);
    std::vector<CutPoint> cuts = EvenCuts(k100fps, 150, Seconds(4), Kerfix::Remove);
    ASSERT_GE(cuts.size(), 2u);
    for (std::size_t n : {1u, 2u}) {
        const SharedCutList output = Kerfix::MakeCutList();
        Kerfix::CreateAudioCutAligner(k48k, 2)->AlignCuts(CutsFrom({cuts.begin(), cuts.begin() + n}),
                                                          KerfixTest::RenderFromSource(source, k48k), TickTime(),
                                                          Seconds(4), output);
        if (n == 1) {
            EXPECT_TRUE(output->empty());
        } else {
            ASSERT_FALSE(output->empty());
            EXPECT_GE(TotalDuration(*output), Seconds(0.01));
        }
    }
}

TEST(AudioCutAligner, OutputCutsCarryClampedTransitionsInTimeOrder)
{
    const auto source = Speech(12);
    const TickTime spanEnd = Seconds(12);
    struct Case {
        std::uint32_t kind;
        std::optional<std::string> minTransition;
        std::optional<std::string> maxTransition;
        std::uint32_t expectedKind;
        // Transition bounds in sample frames.
        std::int64_t minFrames;
        std::int64_t maxFrames;
    } cases[] = {
        {Kerfix::Remove, std::nullopt, std::nullopt, Kerfix::RemoveWithTransition, 959, 1LL << 40},
        {Kerfix::Insert, std::nullopt, std::nullopt, Kerfix::InsertWithTransition, 1920, 1LL << 40}, // a 3.3 % insertion
        {5, std::nullopt, std::nullopt, Kerfix::RemoveWithTransition, 959, 1LL << 40},             // unknown kinds remove
        {Kerfix::Remove, "0.03", std::nullopt, Kerfix::RemoveWithTransition, 1440, 1LL << 40},
        {Kerfix::Remove, std::nullopt, "0.005", Kerfix::RemoveWithTransition, 240, 240},
    };
    for (const Case& c : cases) {
        const ScopedSetting minSetting("Vel.Fitspan.MinTransitionTime", c.minTransition);
        const ScopedSetting maxSetting("Vel.Fitspan.MaxTransitionTime", c.maxTransition);
        // Output that comes in unsorted is put in order too.
        CutPoint early, late;
        early.time = Seconds(1);
        late.time = Seconds(11);
        const SharedCutList output = CutsFrom({late, early});
        const std::vector<CutPoint> cuts = EvenCuts(k25fps, 30, spanEnd, c.kind);
        Kerfix::CreateAudioCutAligner(k48k, 2)->AlignCuts(CutsFrom(cuts), KerfixTest::RenderFromSource(source, k48k),
                                                          TickTime(), spanEnd, output);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " min " << c.minTransition.value_or("-") << " max "
                                        << c.maxTransition.value_or("-"));
        ASSERT_GT(output->size(), cuts.size());
        EXPECT_TRUE(SortedByTime(*output));
        std::size_t placed = 0;
        for (const CutPoint& cut : *output) {
            if (cut.kind == 0) continue; // one of the two that were there before
            ++placed;
            EXPECT_EQ(c.expectedKind, cut.kind);
            EXPECT_EQ(0.0f, cut.action);
            EXPECT_EQ(cut.time.GetTicks() / kTicks48k, cut.index);
            EXPECT_EQ(0, cut.time.GetTicks() % kTicks48k);
            EXPECT_EQ(0, cut.transitionDuration.GetTicks() % kTicks48k);
            const std::int64_t lag = cut.duration.GetTicks() / kTicks48k;
            EXPECT_EQ(std::min(std::max(lag, c.minFrames), c.maxFrames), cut.transitionDuration.GetTicks() / kTicks48k);
            EXPECT_GE(cut.score, -1.0f);
            EXPECT_LE(cut.score, 1.0f);
        }
        EXPECT_EQ(output->size(), placed + 2);
    }
}

TEST(AudioCutAligner, AlignedCutsLandInTheQuietGaps)
{
    // A 5 % shortening with one-frame cuts at 25 frames per second over speech-like audio: the
    // gaps between the bursts have room for all the chunks. (Denser cuts fill the gaps, and the
    // rest go where the voiced audio repeats best.)
    const auto source = Speech(30, 11);
    const TickTime spanEnd = Seconds(30);
    const std::vector<CutPoint> cuts = EvenCuts(k25fps, 20, spanEnd, Kerfix::Remove);
    const SharedCutList output = Kerfix::MakeCutList();
    const InterfaceRef<IAudioCutAligner> aligner = Kerfix::CreateAudioCutAligner(k48k, 2);
    std::vector<float> progress;
    aligner->SetProgressCallback([&](float p) { progress.push_back(p); });
    EXPECT_EQ(0, aligner->AlignCuts(CutsFrom(cuts), KerfixTest::RenderFromSource(source, k48k), TickTime(), spanEnd,
                                    output));

    ASSERT_FALSE(output->empty());
    EXPECT_TRUE(SortedByTime(*output));
    // Only the remainder after the last cut point is lost (less than EditChunkSize); a last
    // chunk may overshoot by less than EditChunkSize + EditChunkTolerance.
    const TickTime input = TotalDuration(*CutsFrom(cuts));
    EXPECT_GT(TotalDuration(*output), input - Seconds(0.01));
    EXPECT_LT(TotalDuration(*output), input + Seconds(0.016));
    EXPECT_EQ(output->size(), progress.size());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 1.0f);

    // The energy the quiet search minimises: the 0.016 s slice a removal takes away, which ends
    // at the cut, both channels.
    const auto energyRemoved = [&](std::int64_t frame) {
        double e = 0.0;
        for (std::int64_t n = frame - 768; n < frame; ++n)
            e += double(source->Sample(0, n)) * source->Sample(0, n) + double(source->Sample(1, n)) * source->Sample(1, n);
        return e;
    };
    double average = 0.0;
    for (std::int64_t n = 768; n < 48000 * 30; n += 768) average += energyRemoved(n);
    average /= (48000 * 30) / 768;
    for (std::size_t i = 0; i < output->size(); ++i) {
        const CutPoint& cut = (*output)[i];
        // In a gap, or where a burst fades into one (its envelope takes 15 ms): 25 dB below the average or more.
        EXPECT_TRUE(source->IsQuiet(cut.index - 480) || source->IsQuiet(cut.index) || source->IsQuiet(cut.index + 480))
            << "cut at " << cut.time.ToSeconds() << " s";
        EXPECT_LT(energyRemoved(cut.index), average / 300) << "cut at " << cut.time.ToSeconds() << " s";
        if (i > 0) {
            EXPECT_LE((*output)[i - 1].time, cut.time - cut.duration) << "removed slices overlap at " << i;
        }
    }
}

TEST(AudioCutAligner, LongCutSlidesItsSearchThroughTheSpan)
{
    // Half a second to remove in one cut point: the search range moves forward as chunks are placed.
    const auto source = Speech(8, 5);
    const SharedCutList output = AlignOneCut(Kerfix::Remove, Seconds(4), Seconds(0.5), source, Seconds(8));
    ASSERT_FALSE(output->empty());
    EXPECT_TRUE(SortedByTime(*output));
    EXPECT_GT(TotalDuration(*output), Seconds(0.49));
    EXPECT_LT(output->front().time, Seconds(2));
    EXPECT_GT(output->back().time, Seconds(5));
    // Chunks keep AudioChunkMargin apart, less the up to 4 frames the fine match moves a chunk by.
    for (std::size_t i = 1; i < output->size(); ++i)
        EXPECT_GE((*output)[i].time - (*output)[i].duration - (*output)[i - 1].time, Seconds(0.012) - TickTime(4, k48k))
            << i;
}

// Noise of `rate` over `seconds` in cycles of 560 ms: 200 ms of silence, 280 ms of noise,
// 40 ms of it at 3/4 and 40 ms of silence.
std::shared_ptr<KerfixTest::SyntheticAudioSource> NoiseBursts(const FrameRate& rate, double seconds, std::uint64_t seed)
{
    constexpr float kLevels[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0.75f, 0}; // one per 40 ms
    const auto frames = static_cast<std::int64_t>(seconds * rate.GetFramesPerSecond());
    const auto noise = KerfixTest::MakeNoise(rate, 1, frames, seed, 1.0f);
    const std::int64_t segment = TickTime::FromSeconds(0.04).GetTicks() / rate.GetTicksPerFrame();
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::int64_t n = 0; n < frames; ++n)
        samples[static_cast<std::size_t>(n)] = kLevels[(n / segment) % std::size(kLevels)] * noise->Sample(0, n);
    return std::make_shared<KerfixTest::SyntheticAudioSource>("bursts", rate, std::vector<std::vector<float>>{samples},
                                                              frames);
}

TEST(AudioCutAligner, ChunksNeverOverlap)
{
    // The fine match moves a chunk by up to four sample frames after the quiet search placed
    // it, and must never move it into a chunk placed before: a neighbour the search kept no
    // margin from (margin 0), or a chunk of the cut point before that ends just ahead of this
    // cut point's search (the defaults; found by fuzzing). An overlap of removed slices would
    // shorten a piece of a track by more than its length.
    const FrameRate k16k = FrameRate::FromFramesPerSecond(16000);
    const auto cutsAt = [](const std::vector<std::int64_t>& frames, std::uint32_t kind) {
        std::vector<CutPoint> cuts;
        for (const std::int64_t f : frames) cuts.push_back(OneFrameCut(f, k25fps, kind));
        return cuts;
    };
    const std::vector<std::int64_t> uneven{4, 7, 25, 31, 46, 50, 53};
    struct Case {
        const char* name;
        std::optional<std::string> margin;
        FrameRate rate;
        std::shared_ptr<media::IAudioSource> source;
        std::vector<CutPoint> cuts;
        TickTime spanEnd;
    } cases[] = {
        {"no margin, insert every 3", "0", k48k, KerfixTest::MakeNoise(k48k, 2, 48000 * 4, 3, 0.5f),
         EvenCuts(k25fps, 3, Seconds(4), Kerfix::Insert), Seconds(4)},
        {"no margin, insert every 4", "0", k48k, KerfixTest::MakeNoise(k48k, 2, 48000 * 4, 7, 0.5f),
         EvenCuts(k25fps, 4, Seconds(4), Kerfix::Insert), Seconds(4)},
        {"no margin, remove every 3", "0", k48k, KerfixTest::MakeNoise(k48k, 2, 48000 * 4, 3, 0.5f),
         EvenCuts(k25fps, 3, Seconds(4), Kerfix::Remove), Seconds(4)},
        {"no margin, remove every 4", "0", k48k, KerfixTest::MakeNoise(k48k, 2, 48000 * 4, 7, 0.5f),
         EvenCuts(k25fps, 4, Seconds(4), Kerfix::Remove), Seconds(4)},
        {"defaults, bursts 9", std::nullopt, k16k, NoiseBursts(k16k, 4, 9), cutsAt(uneven, Kerfix::InsertWithTransition),
         TickTime(78, k25fps)},
        {"defaults, bursts 13", std::nullopt, k16k, NoiseBursts(k16k, 4, 13),
         cutsAt(uneven, Kerfix::InsertWithTransition), TickTime(78, k25fps)},
    };
    for (const Case& c : cases) {
        const ScopedSetting margin("Vel.Fitspan.AudioChunkMargin", c.margin);
        const std::uint32_t channels = c.source->GetInfo().channelCount;
        const SharedCutList output = Kerfix::MakeCutList();
        Kerfix::CreateAudioCutAligner(c.rate, channels)
            ->AlignCuts(CutsFrom(c.cuts), KerfixTest::RenderFromSource(c.source, c.rate), TickTime(), c.spanEnd, output);
        ASSERT_FALSE(output->empty()) << c.name;
        EXPECT_TRUE(SortedByTime(*output)) << c.name;
        const bool inserting = Kerfix::IsInsertion(c.cuts.front().kind);
        TickTime previousEnd;
        for (const CutPoint& cut : *output) {
            const TickTime start = inserting ? cut.time : cut.time - cut.duration;
            EXPECT_GE(start, previousEnd) << c.name << ": chunk at " << cut.time.ToSeconds() << " s";
            previousEnd = start + cut.duration;
        }
    }
}

// No chunk within AudioChunkMargin (less the fine match's reach) of a protected range, for
// every AlignCuts after the ranges are set; what the cut points inside a range cannot spend
// is carried past it.
TEST(AudioCutAligner, ProtectedRangesGetNoChunk)
{
    const auto source = Speech(30, 11);
    const TickTime spanEnd = Seconds(30);
    const std::vector<tessera::TimeRange> protectedRanges{tessera::TimeRange::CreateUsingEnd(Seconds(5), Seconds(10)),
                                                          tessera::TimeRange::CreateUsingEnd(Seconds(20), Seconds(20.5))};
    const InterfaceRef<IAudioCutAligner> aligner = Kerfix::CreateAudioCutAligner(k48k, 2);
    aligner->SetProtectedRanges(protectedRanges);
    for (const std::uint32_t kind : {Kerfix::Remove, Kerfix::Insert}) {
        const std::vector<CutPoint> cuts = EvenCuts(k25fps, 20, spanEnd, kind);
        const SharedCutList output = Kerfix::MakeCutList();
        aligner->AlignCuts(CutsFrom(cuts), KerfixTest::RenderFromSource(source, k48k), TickTime(), spanEnd, output);
        ASSERT_FALSE(output->empty());
        EXPECT_GT(TotalDuration(*output), TotalDuration(*CutsFrom(cuts)) * 0.9);
        const TickTime keep = Seconds(0.012) - TickTime(4, k48k);
        for (const CutPoint& cut : *output) {
            const TickTime start = Kerfix::IsInsertion(kind) ? cut.time : cut.time - cut.duration;
            for (const tessera::TimeRange& range : protectedRanges)
                EXPECT_TRUE(start + cut.duration + keep <= range.GetStart() || start >= range.GetEnd() + keep)
                    << "chunk at " << cut.time.ToSeconds() << " s";
        }
    }
}

TEST(AudioCutAligner, CancelStopsOnlyTheRunningAlignment)
{
    const auto source = Speech(10);
    const std::vector<CutPoint> cuts = EvenCuts(k25fps, 10, Seconds(10), Kerfix::Remove);
    const InterfaceRef<IAudioCutAligner> aligner = Kerfix::CreateAudioCutAligner(k48k, 2);

    // A cancel that comes before AlignCuts is forgotten when it starts.
    aligner->Cancel();
    const SharedCutList all = Kerfix::MakeCutList();
    EXPECT_EQ(0, aligner->AlignCuts(CutsFrom(cuts), KerfixTest::RenderFromSource(source, k48k), TickTime(),
                                    Seconds(10), all));
    EXPECT_GT(all->size(), cuts.size());

    // Cancelled at the first chunk: that chunk stays, nothing follows.
    aligner->SetProgressCallback([&](float) { aligner->Cancel(); });
    const SharedCutList some = Kerfix::MakeCutList();
    EXPECT_EQ(0, aligner->AlignCuts(CutsFrom(cuts), KerfixTest::RenderFromSource(source, k48k), TickTime(),
                                    Seconds(10), some));
    ASSERT_EQ(1u, some->size());
    EXPECT_EQ(all->front().time, some->front().time);
}

TEST(AudioCutAligner, SettingsThatCannotWorkPlaceNothingAndReadNothingOutside)
{
    const auto source = Speech(6);
    const std::vector<CutPoint> cuts = EvenCuts(k25fps, 10, Seconds(6), Kerfix::Remove);
    struct Case {
        const char* key;
        const char* value;
        bool placesChunks;
    } cases[] = {
        {"Vel.Fitspan.EditChunkSize", "0", false},
        {"Vel.Fitspan.EditChunkSize", "none", false},
        {"Vel.Fitspan.EditChunkTolerance", "0", false},     // an empty lag range
        {"Vel.Fitspan.MaxTransitionTime", "0", false},      // no comparison is a sample frame long
        {"Vel.Fitspan.EditChunkSize", "0.9", false},        // chunks and lags reach beyond the window
        {"Vel.Fitspan.MinTransitionTime", "3", false},      // comparisons longer than the window
        {"Vel.Fitspan.AudioChunkMargin", "-0.5", true},     // refused: the default stays
        {"Vel.Fitspan.AudioChunkMargin", "2", true},        // only the first chunk fits, but no read goes astray
    };
    for (const Case& c : cases) {
        const ScopedSetting setting(c.key, std::string(c.value));
        const SharedCutList output = Kerfix::MakeCutList();
        Kerfix::CreateAudioCutAligner(k48k, 2)->AlignCuts(CutsFrom(cuts), KerfixTest::RenderFromSource(source, k48k),
                                                          TickTime(), Seconds(6), output);
        EXPECT_EQ(c.placesChunks, !output->empty()) << c.key << " = " << c.value;
    }
}

TEST(AudioCutAligner, SearchBoundsThatCrossLeaveAnEmptyWindow)
{
    // With fewer than three cut points the first search runs from spanStart + margin to
    // spanEnd - margin: on a span shorter than twice the margin (by a second) these cross.
    // The window is then empty, never of a negative size.
    const auto source = Speech(1);
    struct Case {
        const char* margin;
        std::int64_t every;
        double spanSeconds;
    } cases[] = {
        {"1", 10, 0.8},  // cut points at 0.2 s and 0.6 s, the search from 1 s to -0.2 s
        {"0.8", 6, 0.5}, // cut points at 0.12 s and 0.36 s, the search from 0.8 s to -0.3 s
    };
    for (const Case& c : cases) {
        const ScopedSetting margin("Vel.Fitspan.AudioChunkMargin", std::string(c.margin));
        const TickTime spanEnd = Seconds(c.spanSeconds);
        const SharedCutList output = Kerfix::MakeCutList();
        const Probe probe = MakeProbe(k48k, 2);
        EXPECT_NO_THROW(probe.ref->AlignCuts(CutsFrom(EvenCuts(k25fps, c.every, spanEnd, Kerfix::Remove)),
                                             KerfixTest::RenderFromSource(source, k48k), TickTime(), spanEnd, output))
            << "margin " << c.margin << " every " << c.every;
        EXPECT_GE(probe.aligner->WindowLength(), TickTime());
        for (const CutPoint& cut : *output) {
            EXPECT_GE(cut.time - cut.duration, TickTime());
            EXPECT_LE(cut.time, spanEnd);
        }
    }
}

TEST(AudioCutAligner, NoChunkWhereTheFirstComparisonDoesNotFit)
{
    // Loud noise after 20 ms of silence at the start of the timeline. The quietest place for an
    // insertion is then 12 ms in (the margin), where the 20 ms comparison would reach before
    // the timeline's start: no lag can be scored there, so nothing is placed rather than a
    // chunk without a score.
    std::vector<std::vector<float>> pattern(2, std::vector<float>(24000));
    const auto noise = KerfixTest::MakeNoise(k48k, 2, 24000, 4, 0.5f);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::int64_t n = 960; n < 24000; ++n) pattern[c][n] = noise->Sample(c, n);
    const auto source = std::make_shared<KerfixTest::SyntheticAudioSource>("late noise", k48k, pattern, 24000);
    EXPECT_TRUE(AlignOneCut(Kerfix::Insert, Seconds(0.2), Seconds(0.04), source, Seconds(0.5))->empty());
}

TEST(AudioCutAligner, AnswersItsNamesAndLeavesNothingBehind)
{
    const std::size_t before = KerfixTest::LiveObjectCount();
    {
        const InterfaceRef<IAudioCutAligner> aligner = Kerfix::CreateAudioCutAligner(k48k, 2);
        EXPECT_NE(nullptr, aligner->QueryInterface("Kerfix::AudioCutAligner"));
        EXPECT_EQ(static_cast<void*>(aligner.Get()), aligner->QueryInterface("Kerfix::IAudioCutAligner"));
        EXPECT_EQ(nullptr, aligner->QueryInterface("Kerfix::ICutOptimizer"));
        EXPECT_EQ(before + 1, KerfixTest::LiveObjectCount());
        const auto* concrete = static_cast<Kerfix::AudioCutAligner*>(aligner->QueryInterface("Kerfix::AudioCutAligner"));
        EXPECT_TRUE(const_cast<Kerfix::AudioCutAligner*>(concrete)->SelfReference() == aligner);
    }
    EXPECT_EQ(before, KerfixTest::LiveObjectCount()) << KerfixTest::LiveObjectNames();
}

} // namespace

namespace {

// Time taken away by a cut point: its duration, negative for an insertion.
TickTime Change(const CutPoint& cut)
{
    return Kerfix::IsInsertion(cut.kind) ? -cut.duration : cut.duration;
}

// The largest |picture's change - sound's change| over the timeline, each edit counted from
// its edit point on at its nearest sample frame; a plain walk over every edit point.
TickTime WorstOffset(const CutList& picture, const CutList& sound)
{
    const auto changeUpTo = [](const CutList& cuts, const TickTime& t) {
        TickTime change;
        for (const CutPoint& cut : cuts)
            if (cut.time.AlignToNearestFrame(k48k) <= t) change += Change(cut);
        return change;
    };
    TickTime worst;
    for (const CutList* list : {&picture, &sound}) {
        for (const CutPoint& cut : *list) {
            const TickTime t = cut.time.AlignToNearestFrame(k48k);
            const TickTime offset = changeUpTo(picture, t) - changeUpTo(sound, t);
            worst = std::max({worst, offset, -offset});
        }
    }
    return worst;
}

struct BoundCase {
    const char* name;
    FrameRate videoRate;
    std::int64_t every;
    std::uint32_t kind;
    double bound;
    std::optional<std::string> maxTransitionTime;
    // Frames of `videoRate` where the first and last cut go; 0: evenly spread.
    std::int64_t firstFrame;
    bool lastNearEnd;
};

class AudioCutAlignerBound : public testing::TestWithParam<BoundCase> {};

TEST_P(AudioCutAlignerBound, HoldsAtEveryEditAndMovesOnlyForward)
{
    const BoundCase& c = GetParam();
    const ScopedSetting bound("Vel.Fitspan.MaxSyncOffset", std::to_string(c.bound));
    const ScopedSetting transition("Vel.Fitspan.MaxTransitionTime", c.maxTransitionTime);
    const auto source = Speech(12, 7);
    const TickTime spanEnd = Seconds(12);
    std::vector<CutPoint> cuts = EvenCuts(c.videoRate, c.every, spanEnd, c.kind);
    if (c.firstFrame > 0) cuts.front() = OneFrameCut(c.firstFrame, c.videoRate, c.kind);
    if (c.lastNearEnd) cuts.back() = OneFrameCut(spanEnd.ToFrame64(c.videoRate) - 2, c.videoRate, c.kind);
    const SharedCutList input = CutsFrom(cuts);
    const SharedCutList output = Kerfix::MakeCutList();
    ASSERT_EQ(0, Kerfix::CreateAudioCutAligner(k48k, 2)->AlignCuts(input, KerfixTest::RenderFromSource(source, k48k),
                                                                   TickTime(), spanEnd, output));

    ASSERT_FALSE(output->empty());
    EXPECT_LE(WorstOffset(*input, *output), Seconds(c.bound));
    // Removed slices never reach back past the edit before them, nor before the span.
    TickTime previous;
    for (const CutPoint& cut : *output) {
        EXPECT_GE(Kerfix::IsInsertion(cut.kind) ? cut.time : cut.time - cut.duration, previous)
            << "cut at " << cut.time.ToSeconds() << " s, " << cut.duration.ToSeconds() << " s, transition "
            << cut.transitionDuration.ToSeconds() << " s after " << previous.ToSeconds() << " s";
        previous = cut.time;
        if (c.maxTransitionTime == "0") {
            EXPECT_EQ(TickTime(), cut.transitionDuration);
        }
    }
}

const FrameRate k23976 = FrameRate::FromFramesPerSecond(24000, 1001);
const FrameRate k60fps = FrameRate::FromFramesPerSecond(60);

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioCutAlignerBound,
    testing::Values(BoundCase{"Shorten25", k25fps, 10, Kerfix::Remove, 0.04, std::nullopt, 0, false},
                    BoundCase{"Lengthen25", k25fps, 10, Kerfix::Insert, 0.04, std::nullopt, 0, false},
                    BoundCase{"Shorten23976", k23976, 10, Kerfix::Remove, 0.04, std::nullopt, 0, false},
                    BoundCase{"Lengthen60OneFrame", k60fps, 10, Kerfix::Insert, 1.0 / 60, std::nullopt, 0, false},
                    BoundCase{"Shorten60OneFrame", k60fps, 10, Kerfix::Remove, 1.0 / 60, std::nullopt, 0, false},
                    BoundCase{"DenseCuts", k25fps, 3, Kerfix::Remove, 0.04, std::nullopt, 0, false},
                    BoundCase{"BelowOneChunk", k25fps, 10, Kerfix::Remove, 0.004, std::nullopt, 0, false},
                    BoundCase{"BelowOneChunkInserting", k25fps, 10, Kerfix::Insert, 0.004, std::nullopt, 0, false},
                    BoundCase{"NoCrossfades", k25fps, 10, Kerfix::Remove, 0.04, "0", 0, false},
                    BoundCase{"NearTheSpanEnds", k25fps, 10, Kerfix::Remove, 0.004, std::nullopt, 1, true},
                    BoundCase{"NearTheSpanEndsInserting", k25fps, 10, Kerfix::Insert, 0.004, std::nullopt, 1, true}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

CutList Align(const InterfaceRef<IAudioCutAligner>& aligner, const std::vector<CutPoint>& cuts,
              const std::shared_ptr<media::IAudioSource>& source, const TickTime& spanEnd,
              std::int32_t* result = nullptr)
{
    const SharedCutList output = Kerfix::MakeCutList();
    const std::int32_t r =
        aligner->AlignCuts(CutsFrom(cuts), KerfixTest::RenderFromSource(source, k48k), TickTime(), spanEnd, output);
    if (result) *result = r;
    return *output;
}

bool SameCuts(const CutList& a, const CutList& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CutPoint& x, const CutPoint& y) {
        return x.kind == y.kind && x.time == y.time && x.duration == y.duration &&
               x.transitionDuration == y.transitionDuration && x.score == y.score;
    });
}

} // namespace

TEST(AudioCutAligner, BoundLastsOneCallAndWithoutItTheChunksGoWhereTheSearchesPutThem)
{
    const auto source = Speech(12, 7);
    const std::vector<CutPoint> cuts = EvenCuts(k25fps, 10, Seconds(12), Kerfix::Remove);
    const CutList unbounded = Align(Kerfix::CreateAudioCutAligner(k48k, 2), cuts, source, Seconds(12));
    const InterfaceRef<IAudioCutAligner> aligner = Kerfix::CreateAudioCutAligner(k48k, 2);
    {
        const ScopedSetting bound("Vel.Fitspan.MaxSyncOffset", "0.02");
        const CutList bounded = Align(aligner, cuts, source, Seconds(12));
        EXPECT_FALSE(SameCuts(bounded, unbounded));
        EXPECT_GT(WorstOffset(*CutsFrom(cuts), unbounded), Seconds(0.02));
        EXPECT_LE(WorstOffset(*CutsFrom(cuts), bounded), Seconds(0.02));
    }
    EXPECT_TRUE(SameCuts(Align(aligner, cuts, source, Seconds(12)), unbounded));
}

TEST(AudioCutAligner, BoundThatNoEditCanKeepFails)
{
    // A removal whose slice begins before the span: the sound cannot take it there, and with
    // a bound below its length nowhere else either.
    const ScopedSetting bound("Vel.Fitspan.MaxSyncOffset", "0.01");
    const auto source = Speech(4, 7);
    CutPoint cut = OneFrameCut(0, k25fps, Kerfix::Remove);
    cut.time = Seconds(0.02);
    std::int32_t result = 0;
    Align(Kerfix::CreateAudioCutAligner(k48k, 2), {cut}, source, Seconds(4), &result);
    EXPECT_EQ(static_cast<std::int32_t>(Kerfix::kResultFailure), result);
}

TEST(AudioCutAligner, RemovalTakesAwayAQuietSliceNotTheBurstBeforeIt)
{
    // Noise, a loud burst over [0.98 s, 1 s) and silence over [1 s, 1.06 s): the only quiet
    // slice to remove lies inside the silence, and a removal takes away the slice that ends
    // at its edit point, so no removed slice may reach into the burst.
    constexpr std::int64_t kBurst = 47040, kQuiet = 48000, kQuietEnd = 50880, kFrames = 96000;
    const auto noise = KerfixTest::MakeNoise(k48k, 1, kFrames, 5, 1.0f);
    std::vector<float> samples(kFrames);
    for (std::int64_t n = 0; n < kFrames; ++n)
        samples[static_cast<std::size_t>(n)] =
            (n >= kQuiet && n < kQuietEnd) ? 0.0f : (n >= kBurst && n < kQuiet ? 1.0f : 0.1f) * noise->Sample(0, n);
    const auto source = std::make_shared<KerfixTest::SyntheticAudioSource>(
        "burst before silence", k48k, std::vector<std::vector<float>>{samples}, kFrames);
    for (const char* bound : {"", "0.04"}) {
        const ScopedSetting setting("Vel.Fitspan.MaxSyncOffset",
                                    *bound ? std::optional<std::string>(bound) : std::nullopt);
        const SharedCutList output = AlignOneCut(Kerfix::Remove, Seconds(1.0), Seconds(0.015), source, Seconds(2));
        ASSERT_FALSE(output->empty()) << "bound '" << bound << "'";
        for (const CutPoint& cut : *output)
            EXPECT_TRUE(cut.time <= TickTime(kBurst, k48k) || cut.time - cut.duration >= TickTime(kQuiet, k48k))
                << "bound '" << bound << "': removed " << (cut.time - cut.duration).ToSeconds() << " s to "
                << cut.time.ToSeconds() << " s";
    }
}

namespace {

// Speech without a pause: a steady voiced sound (harmonics of 120 Hz) over a little noise, and a
// loud 5 ms click (a clap, a plosive) `clickBefore` ahead of each time of `clicks`.
std::shared_ptr<KerfixTest::SyntheticAudioSource> UnbrokenVoice(double seconds, const std::vector<CutPoint>& clicks,
                                                                const TickTime& clickBefore)
{
    const auto frames = static_cast<std::int64_t>(seconds * 48000);
    const auto noise = KerfixTest::MakeNoise(k48k, 1, frames, 11, 0.02f);
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::int64_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / 48000.0;
        samples[static_cast<std::size_t>(n)] = static_cast<float>(
            0.2 * std::sin(2 * M_PI * 120 * t) + 0.1 * std::sin(2 * M_PI * 240 * t + 1) + noise->Sample(0, n));
    }
    constexpr std::int64_t kClickFrames = 240;
    for (const CutPoint& cut : clicks) {
        const std::int64_t from = (cut.time - clickBefore).GetTicks() / kTicks48k;
        for (std::int64_t n = std::max<std::int64_t>(from, 0); n < std::min(from + kClickFrames, frames); ++n)
            samples[static_cast<std::size_t>(n)] = (n % 2 ? 0.9f : -0.9f);
    }
    return std::make_shared<KerfixTest::SyntheticAudioSource>("unbroken voice", k48k,
                                                              std::vector<std::vector<float>>{samples, samples}, frames);
}

struct ForcedCase {
    const char* name;
    FrameRate videoRate;
    std::uint32_t kind;
};

class AudioCutAlignerForced : public testing::TestWithParam<ForcedCase> {};

TEST_P(AudioCutAlignerForced, SpreadsWhatTheBoundForcesOverShortChunksAndLeavesTheClicks)
{
    // Every tenth picture frame goes, or is repeated, and the sound has no quiet stretch to
    // take the time in: the bound forces every edit. Each must still be a chunk of about
    // EditChunkSize (none takes a frame's time in one piece), and none may take away, repeat
    // or crossfade over the click just before each picture edit, where a single crossfade at
    // the edit would.
    const ForcedCase& c = GetParam();
    const ScopedSetting bound("Vel.Fitspan.MaxSyncOffset", "0.04");
    const TickTime spanEnd = Seconds(8);
    const std::vector<CutPoint> cuts = EvenCuts(c.videoRate, 10, spanEnd, c.kind);
    const TickTime clickBefore = Seconds(0.012);
    const auto source = UnbrokenVoice(8, cuts, clickBefore);
    const CutList output = Align(Kerfix::CreateAudioCutAligner(k48k, 2), cuts, source, spanEnd);

    ASSERT_FALSE(output.empty());
    const SharedCutList picture = CutsFrom(cuts);
    EXPECT_LE(WorstOffset(*picture, output), Seconds(0.04));
    // Within one chunk of what the picture changes, as the bound forces.
    EXPECT_NEAR(TotalDuration(*picture).ToSeconds(), TotalDuration(output).ToSeconds(), 0.04 + 0.016);
    const TickTime longestChunk = Seconds(0.016) + TickTime(1, k48k);
    for (const CutPoint& cut : output) {
        EXPECT_LE(cut.duration, longestChunk) << "a piece of " << cut.duration.ToSeconds() << " s at "
                                              << cut.time.ToSeconds() << " s";
        // What the edit takes away or repeats, and the half of its crossfade on each side.
        const TickTime half = cut.transitionDuration * 0.5;
        const TickTime from = (Kerfix::IsInsertion(cut.kind) ? cut.time : cut.time - cut.duration) - half;
        const TickTime to = (Kerfix::IsInsertion(cut.kind) ? cut.time + cut.duration : cut.time) + half;
        for (const CutPoint& edit : cuts) {
            const TickTime clickFrom = edit.time - clickBefore;
            const TickTime clickTo = clickFrom + TickTime(240, k48k);
            EXPECT_FALSE(from < clickTo && clickFrom < to)
                << "the edit over " << from.ToSeconds() << " s to " << to.ToSeconds() << " s takes the click at "
                << clickFrom.ToSeconds() << " s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioCutAlignerForced,
                         testing::Values(ForcedCase{"Shorten25", k25fps, Kerfix::Remove},
                                         ForcedCase{"Lengthen25", k25fps, Kerfix::Insert},
                                         ForcedCase{"Shorten23976", k23976, Kerfix::Remove},
                                         ForcedCase{"Lengthen23976", k23976, Kerfix::Insert}),
                         [](const testing::TestParamInfo<ForcedCase>& info) { return std::string(info.param.name); });

} // namespace

TEST(AudioCutAligner, NoForcedEditGrazesAClickWhereverTheClickLies)
{
    // The click moves through the time before each picture edit where the forced chunks go: a
    // crossfade whose reach ends or begins just inside the click plays part of it twice.
    const ScopedSetting bound("Vel.Fitspan.MaxSyncOffset", "0.04");
    const TickTime spanEnd = Seconds(8);
    for (const std::uint32_t kind : {Kerfix::Remove, Kerfix::Insert}) {
        const std::vector<CutPoint> cuts = EvenCuts(k25fps, 10, spanEnd, kind);
        for (int ms = 2; ms <= 58; ms += 8) {
            const TickTime clickBefore = Seconds(ms / 1000.0);
            const CutList output =
                Align(Kerfix::CreateAudioCutAligner(k48k, 2), cuts, UnbrokenVoice(8, cuts, clickBefore), spanEnd);
            ASSERT_FALSE(output.empty());
            for (const CutPoint& cut : output) {
                const bool inserting = Kerfix::IsInsertion(cut.kind);
                const TickTime from = inserting ? cut.time : cut.time - cut.duration;
                const TickTime to = inserting ? cut.time + cut.duration : cut.time;
                const TickTime half = cut.transitionDuration * 0.5;
                for (const CutPoint& edit : cuts) {
                    const TickTime click = edit.time - clickBefore;
                    EXPECT_FALSE(from - half < click + TickTime(240, k48k) && click < to + half)
                        << "kind " << kind << ", click " << ms << " ms before the picture edit at "
                        << edit.time.ToSeconds() << " s: an edit over " << (from - half).ToSeconds() << " s to "
                        << (to + half).ToSeconds() << " s";
                }
            }
        }
    }
}
