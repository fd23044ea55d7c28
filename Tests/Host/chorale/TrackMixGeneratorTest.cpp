/*
 * Renders small audio sequences through the generator that a chorale factory builds for the audio
 * track group, and compares the result with samples worked out by hand from synthetic sources. A
 * test builds a sequence with MakeSequence, adds tracks and clips, optionally lays a crossfade
 * over a cut with AddTransition, then passes the sequence through GeneratorOf and Render.
 * Comparisons are exact, so the expected values must be formed with the same float operations as
 * the mix. CountingFade and GainlessTransition stand at the two ends of the crossfade contract:
 * one offers gains and counts the calls, the other hides them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <chorale.h>
#include <plinth.h>

#include "Support/LiveObjects.h"
#include "Support/SyntheticAudioSource.h"
#include "chorale/TrackMixGenerator.h"
#include "spindle/Sequence.h"

namespace {

using hubkit::classref::InterfaceRef;
using KerfixTest::SyntheticAudioSource;
using tessera::FrameRate;
using tessera::TickTime;

const FrameRate k48k = FrameRate::FromFramesPerSecond(48000);
constexpr std::int64_t kTicks = 5292000;

TickTime Seconds(double s)
{
    return TickTime::FromSeconds(s);
}

// A crossfade with linear gains that counts how often it is asked.
class CountingFade : public spindle::ITransition, public chorale::IAudioTransition {
public:
    hubkit::utility::ImmutableString GetUnknownTypeName() const override { return hubkit::classref::TypeNameOf<CountingFade>(); }
    void* QueryInterface(std::string_view name) override
    {
        // QueryInterface hands back a void pointer, so each entry is cast to its own interface
        // first. The two bases sit at different addresses inside the object, and a caller casting
        // the void pointer back to the interface it named would otherwise land on the wrong base.
        return hubkit::classref::QueryAmong(name, {{"spindle::ITransition", static_cast<spindle::ITransition*>(this)},
                                                   {"chorale::IAudioTransition", static_cast<chorale::IAudioTransition*>(this)}});
    }
    hubkit::utility::Guid GetMediaType() const override { return plinth::kMediaType_Audio; }
    hubkit::string::UTF16String GetDisplayNameText() const override { return hubkit::string::AsciiToUTF16("Counting"); }
    hubkit::utility::ImmutableString GetDisplayName() const override { return hubkit::utility::ImmutableString::Create("Counting"); }
    hubkit::utility::ImmutableString GetMatchName() const override { return GetDisplayName(); }
    InterfaceRef<spindle::ITransition> Clone() const override
    {
        // The copy is a fresh object whose call count starts at zero; gains depend only on the
        // position, so there is no other state to carry over.
        return hubkit::classref::CreateObjectRef<spindle::ITransition, CountingFade>();
    }
    void GetGains(std::uint64_t, float position, float& outgoing, float& incoming) const override
    {
        // Counted per call and not per sample written, which lets a test tell one question per
        // frame from one per channel. The counter is mutable because GetGains is const.
        ++calls;
        // The two gains add up to one: at position 0.25 the outgoing clip gets 0.75 and the
        // incoming one 0.25.
        outgoing = 1.0f - position;
        incoming = position;
    }
    InterfaceRef<hubkit::classref::UnknownBase> SelfReference() override { return hubkit::classref::SelfRef(*this); }

    mutable int calls = 0;
};

// A transition that offers no gains.
class GainlessTransition : public CountingFade {
public:
    void* QueryInterface(std::string_view name) override
    {
        // The class still inherits the audio interface, but a caller that asks for it by name is
        // not offered it. Leaving it out of this list is what makes the transition gainless.
        return hubkit::classref::QueryAmong(name, {{"spindle::ITransition", static_cast<spindle::ITransition*>(this)}});
    }
};

InterfaceRef<spindle::Sequence> MakeSequence(std::uint32_t channels)
{
    spindle::SequenceSettings settings;
    settings.audioChannelCount = channels;
    return spindle::Sequence::Create(settings);
}

// Builds an analysis-mode render context and a generator for the sequence's audio track group. The
// default limit of 2880000 frames is 60 seconds at 48 kHz, longer than anything rendered here; a
// smaller limit lets a test ask for more than the context was told to expect. Failures are
// reported with EXPECT because the ASSERT macros cannot be used in a function that returns a
// value.
InterfaceRef<chorale::IAudioGenerator> GeneratorOf(const InterfaceRef<spindle::Sequence>& sequence,
                                                   std::uint32_t maxSampleFrames = 2880000)
{
    const InterfaceRef<chorale::IChoraleFactory> factory =
        hubkit::classref::QueryInterfaceRef<chorale::IChoraleFactory>(chorale::ChoraleFactory::CreateClassRef());
    chorale::AudioRenderContextParameters parameters(chorale::RenderMode::Analysis);
    parameters.SetMaxSampleFrames(maxSampleFrames);
    InterfaceRef<chorale::IAudioRenderContext> context;
    EXPECT_EQ(0, factory->CreateRenderContext(parameters, context));
    InterfaceRef<chorale::IAudioGenerator> generator;
    EXPECT_EQ(0, factory->CreateAudioGenerator(sequence->GetTrackGroup(spindle::kMediaType_Audio), context, generator));
    return generator;
}

// Renders `frames` frames starting at sample `firstFrame` of the sequence, counted at 48 kHz, into
// a new buffer. The channel count belongs to the buffer and may differ from that of the sequence,
// which the silence test uses.
sonika::AudioBuffer Render(const InterfaceRef<chorale::IAudioGenerator>& generator, std::uint64_t channels,
                           std::int64_t firstFrame, std::uint32_t frames)
{
    sonika::AudioBuffer buffer;
    buffer.Init(channels, frames);
    EXPECT_EQ(0, generator->RenderAudio(TickTime(firstFrame, k48k), buffer, nullptr));
    return buffer;
}

// Places `transition` of `duration` centred on `cut` on audio track 0.
void AddTransition(const InterfaceRef<spindle::Sequence>& sequence, const InterfaceRef<spindle::ITransition>& transition,
                   const TickTime& cut, const TickTime& duration)
{
    // The action wants the track's id, and that is reached through ITrack, so the track taken from
    // the group is queried for that interface first.
    const InterfaceRef<spindle::ITrack> track = hubkit::classref::QueryInterfaceRef<spindle::ITrack>(
        sequence->GetTrackGroup(spindle::kMediaType_Audio)->GetTrack(0));
    InterfaceRef<spindle::IAction> action;
    sequence->CreateAddTransitionAction(action, spindle::TrackItemFactory::CreateTransitionTrackItem(transition, duration, 0.5f, nullptr),
                                        track->GetTrackId(), cut, false, spindle::kMediaType_Audio, true);
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
    // without the transition and its sample comparisons then fail as well.
    ASSERT_EQ(0, sequence->Execute(action, 0, nullptr, false));
}

// Whether frame n belongs to an item over [start, end).
bool Covers(const TickTime& start, const TickTime& end, std::int64_t n)
{
    // The end is exclusive, so with two clips meeting at a cut the sample on the cut belongs to
    // the later clip alone and is not counted twice.
    return TickTime(n, k48k) >= start && TickTime(n, k48k) < end;
}

std::int64_t FloorFrames(const TickTime& t)
{
    return t.ToFrame64(k48k);
}

// Clips on two tracks overlap between 2 s and 3 s, and the render runs from 0.5 s to 4.5 s, so it
// also covers stretches with one clip and with none. Every sample must equal the plain sum of the
// sources at their mapped positions.
TEST(TrackMixGenerator, SumsTheTracksAtTheirSourcePositions)
{
    const auto tone = KerfixTest::MakeTone(k48k, 2, 48000 * 4, 440.0, 0.5f);
    const auto noise = KerfixTest::MakeNoise(k48k, 2, 48000 * 4, 1, 0.25f);
    const InterfaceRef<spindle::Sequence> sequence = MakeSequence(2);
    sequence->AddTrack(spindle::kMediaType_Audio);
    sequence->AddTrack(spindle::kMediaType_Audio);
    // Track 0: the tone from 0.5 s into it, then a clip starting between two samples. Track 1: noise.
    const TickTime offGrid = TickTime(101, FrameRate::FromFramesPerSecond(30000, 1001));
    // The arguments after the track are the start in the sequence, the length and the start within
    // the source.
    sequence->AddAudioClip(0, Seconds(1), Seconds(2), Seconds(0.5), tone);
    // Frame 101 at 30000/1001 is 3.37003 s, or sample 161761.6, so the first sample this clip
    // covers is 161762.
    sequence->AddAudioClip(0, offGrid, Seconds(0.5), TickTime(), tone);
    sequence->AddAudioClip(1, Seconds(2), Seconds(2), TickTime(), noise);
    const std::int64_t first = 24000;
    const sonika::AudioBuffer buffer = Render(GeneratorOf(sequence), 2, first, 48000 * 4);
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::int64_t j = 0; j < 48000 * 4; ++j) {
            const std::int64_t n = first + j;
            float expected = 0.0f;
            // The offset is source start minus sequence start: 0.5 s - 1 s is -24000 samples, so
            // sequence sample 48000 reads tone sample 24000.
            if (Covers(Seconds(1), Seconds(3), n)) expected += tone->Sample(c, n + FloorFrames(Seconds(0.5) - Seconds(1)));
            // Rounded down, -161761.6 becomes -161762, and the first covered sample, 161762, then
            // reads source sample 0.
            if (Covers(offGrid, offGrid + Seconds(0.5), n)) expected += tone->Sample(c, n + FloorFrames(-offGrid));
            if (Covers(Seconds(2), Seconds(4), n)) expected += noise->Sample(c, n - 96000);
            // Exact equality leaves no room for resampling, gain or dithering between the source
            // and the mix.
            ASSERT_EQ(expected, buffer.GetChannelData(c)[j]) << "channel " << c << " frame " << n;
        }
    }
}

TEST(TrackMixGenerator, MapsSourceChannelsOntoTheMix)
{
    struct Case {
        std::uint32_t mixChannels;
        // Mono into stereo, equal counts, a source with a channel too many, stereo into mono, and
        // mono into mono. With three source channels and a stereo mix, the third one is not heard.
        std::uint32_t sourceChannels;
    } cases[] = {{2, 1}, {2, 2}, {2, 3}, {1, 2}, {1, 1}};
    for (const Case& c : cases) {
        const auto source = KerfixTest::MakeNoise(k48k, c.sourceChannels, 4800, 5, 0.5f);
        const InterfaceRef<spindle::Sequence> sequence = MakeSequence(c.mixChannels);
        sequence->AddTrack(spindle::kMediaType_Audio);
        sequence->AddAudioClip(0, TickTime(), TickTime(4800, k48k), TickTime(), source);
        const sonika::AudioBuffer buffer = Render(GeneratorOf(sequence), c.mixChannels, 0, 4800);
        for (std::uint32_t m = 0; m < c.mixChannels; ++m) {
            for (std::int64_t n = 0; n < 4800; ++n) {
                float expected = 0.0f;
                if (c.sourceChannels == 1) {
                    expected = source->Sample(0, n); // mono feeds every channel
                } else if (c.mixChannels == 1) {
                    float sum = 0.0f; // a mono mix takes the mean
                    for (std::uint32_t s = 0; s < c.sourceChannels; ++s) sum += source->Sample(s, n);
                    // Summed first and divided once. Scaling each channel before adding could
                    // round differently and break the exact comparison.
                    expected = sum / static_cast<float>(c.sourceChannels);
                } else {
                    expected = source->Sample(m, n);
                }
                ASSERT_EQ(expected, buffer.GetChannelData(m)[n]) << c.mixChannels << " from " << c.sourceChannels;
            }
        }
    }
}

// The silent flag must be set exactly for channels without a contribution in the rendered range,
// and the samples of a flagged channel must really be zero, since a reader may go by either.
TEST(TrackMixGenerator, ChannelsNothingPlaysIntoAreSilent)
{
    const InterfaceRef<spindle::Sequence> sequence = MakeSequence(2);
    sequence->AddTrack(spindle::kMediaType_Audio);
    sequence->AddAudioClip(0, Seconds(1), Seconds(1), TickTime(), KerfixTest::MakeNoise(k48k, 2, 48000, 2, 0.5f));
    const InterfaceRef<chorale::IAudioGenerator> generator = GeneratorOf(sequence);
    struct Case {
        std::uint64_t channels;
        std::int64_t first;
        std::vector<bool> silent;
    } cases[] = {
        {2, 0, {true, true}},              // before the clip
        {2, 47500, {false, false}},        // reaching into it
        {3, 48000, {false, false, true}},  // the source has no third channel
    };
    for (const Case& c : cases) {
        const sonika::AudioBuffer buffer = Render(generator, c.channels, c.first, 800);
        for (std::uint64_t ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(c.silent[ch], buffer.IsChannelSilent(ch)) << c.first << " channel " << ch;
            if (!c.silent[ch]) continue;
            for (std::uint32_t j = 0; j < 800; ++j) ASSERT_EQ(0.0f, buffer.GetChannelData(ch)[j]);
        }
    }
}

// The fade lasts 0.1 s around the cut at 2 s, that is samples 93600 up to but not including 98400.
// The render starts 2400 samples earlier and ends 2400 later, so both edges of the fade are
// checked. A transition without gains must leave a hard cut at sample 96000.
TEST(TrackMixGenerator, CrossfadesThroughTheTransitionsGains)
{
    const auto tone = KerfixTest::MakeTone(k48k, 2, 48000 * 4, 300.0, 0.5f);
    const auto noise = KerfixTest::MakeNoise(k48k, 2, 48000 * 4, 3, 0.25f);
    for (bool withGains : {true, false}) {
        const InterfaceRef<spindle::Sequence> sequence = MakeSequence(2);
        sequence->AddTrack(spindle::kMediaType_Audio);
        // Outgoing: the tone up to 2 s. Incoming: the noise from 1 s into it, from 2 s on.
        sequence->AddAudioClip(0, TickTime(), Seconds(2), TickTime(), tone);
        sequence->AddAudioClip(0, Seconds(2), Seconds(2), Seconds(1), noise);
        const InterfaceRef<spindle::ITransition> fade =
            withGains ? hubkit::classref::CreateObjectRef<spindle::ITransition, CountingFade>()
                      : hubkit::classref::CreateObjectRef<spindle::ITransition, GainlessTransition>();
        AddTransition(sequence, fade, Seconds(2), Seconds(0.1));
        const std::int64_t first = 91200; // 1.9 s
        const sonika::AudioBuffer buffer = Render(GeneratorOf(sequence), 2, first, 9600);
        const TickTime fadeStart = Seconds(1.95);
        int inside = 0;
        for (std::int64_t j = 0; j < 9600; ++j) {
            const std::int64_t n = first + j;
            // The outgoing clip is read past its end, the incoming one before its start.
            const bool crossfading = withGains && Covers(fadeStart, Seconds(2.05), n);
            inside += crossfading;
            for (std::uint32_t c = 0; c < 2; ++c) {
                float expected = 0.0f;
                if (crossfading) {
                    // The position is 0 at sample 93600, 0.5 on the cut at 96000 and just under 1
                    // at 98399; it does not reach 1 inside the fade.
                    const float position = static_cast<float>((TickTime(n, k48k) - fadeStart) / Seconds(0.1));
                    float value = 0.0f;
                    value += tone->Sample(c, n) * (1.0f - position);
                    // The incoming clip starts 1 s into the noise at 2 s, hence n - 48000. At the
                    // start of the fade this reads noise sample 45600, which lies before the
                    // clip's own first sample, 48000.
                    value += noise->Sample(c, n - 48000) * position;
                    expected += value;
                } else {
                    expected = n < 96000 ? tone->Sample(c, n) : noise->Sample(c, n - 48000);
                }
                ASSERT_EQ(expected, buffer.GetChannelData(c)[j]) << (withGains ? "gains" : "plain") << " at " << n;
            }
        }
        if (withGains) {
            // Guards the next check: without a known number of fade frames, two zero counts would
            // also agree.
            EXPECT_EQ(4800, inside);
            // One call per frame serves both channels, so 4800 calls and not 9600. The void
            // pointer has to become the interface it was made from before the step down to
            // CountingFade; casting it straight to the class would give a wrong address.
            EXPECT_EQ(inside, static_cast<const CountingFade*>(
                                  static_cast<chorale::IAudioTransition*>(fade->QueryInterface("chorale::IAudioTransition")))
                                  ->calls);
        }
    }
}

// Cutting the render into blocks must not change a single bit, whatever the block sizes, the
// largest request announced and whether the filters are set up. The material has two fades, mono
// and stereo sources and an empty tail after 4.6 s, so block edges fall in all sorts of places.
TEST(TrackMixGenerator, WholeOrInOddBlocksGivesTheSameSamples)
{
    const InterfaceRef<spindle::Sequence> sequence = MakeSequence(2);
    sequence->AddTrack(spindle::kMediaType_Audio);
    sequence->AddTrack(spindle::kMediaType_Audio);
    const auto speech = KerfixTest::MakeSpeechLike(k48k, 2, 48000 * 6, 9, 48000 * 6);
    const auto mono = KerfixTest::MakeTone(k48k, 1, 48000 * 6, 220.0, 0.3f);
    sequence->AddAudioClip(0, TickTime(), Seconds(1.5), TickTime(), speech);
    sequence->AddAudioClip(0, Seconds(1.5), Seconds(2), Seconds(2), speech);
    sequence->AddAudioClip(0, Seconds(3.5), Seconds(1), Seconds(0.3), mono);
    sequence->AddAudioClip(1, Seconds(0.7), Seconds(3.9), Seconds(0.2), mono);
    AddTransition(sequence, hubkit::classref::CreateObjectRef<spindle::ITransition, CountingFade>(), Seconds(1.5), Seconds(0.04));
    AddTransition(sequence, hubkit::classref::CreateObjectRef<spindle::ITransition, CountingFade>(), Seconds(3.5), Seconds(0.2));

    const std::uint32_t total = 48000 * 5;
    const sonika::AudioBuffer whole = Render(GeneratorOf(sequence), 2, 0, total);
    struct Case {
        std::uint32_t maxSampleFrames;
        bool filters;
    } cases[] = {{2880000, true}, {2880000, false}, {1000, true}, {1, true}};
    // One round of these sizes is 16785 frames. Fourteen rounds make 234990 of the 240000 frames,
    // and the last block is cut from 12345 to the 572 left.
    const std::uint32_t blocks[] = {1, 7, 333, 4097, 12345, 2};
    for (const Case& c : cases) {
        InterfaceRef<chorale::IAudioGenerator> generator = GeneratorOf(sequence, c.maxSampleFrames);
        if (c.filters) chorale::InitializeAudioFilters(generator);
        std::int64_t at = 0;
        for (std::size_t b = 0; at < total; ++b) {
            const std::uint32_t size = std::min<std::uint32_t>(blocks[b % std::size(blocks)], total - at);
            const sonika::AudioBuffer piece = Render(generator, 2, at, size);
            // Comparing bytes is stricter than comparing floats, as it also tells 0.0 from -0.0.
            for (std::uint32_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ(0, std::memcmp(whole.GetChannelData(ch) + at, piece.GetChannelData(ch), size * sizeof(float)))
                    << "block at " << at << " of " << size << ", largest request " << c.maxSampleFrames;
            at += size;
        }
        if (c.filters) chorale::ShutdownAudioFilters(generator);
    }
}

TEST(TrackMixGenerator, FiltersKeepTheTracksAsTheyWereRead)
{
    const InterfaceRef<spindle::Sequence> sequence = MakeSequence(2);
    sequence->AddTrack(spindle::kMediaType_Audio);
    InterfaceRef<chorale::IAudioGenerator> generator = GeneratorOf(sequence);
    chorale::InitializeAudioFilters(generator);
    sequence->AddAudioClip(0, TickTime(), Seconds(1), TickTime(), KerfixTest::MakeTone(k48k, 2, 48000, 100.0, 0.5f));
    // Read before the clip was added: silence until the filters are set up again.
    EXPECT_TRUE(Render(generator, 2, 0, 480).IsChannelSilent(0));
    // Shutting the filters down drops what they had read, so the next render sees the clip without
    // a new setup.
    chorale::ShutdownAudioFilters(generator);
    EXPECT_FALSE(Render(generator, 2, 0, 480).IsChannelSilent(0));
    chorale::InitializeAudioFilters(generator);
    EXPECT_FALSE(Render(generator, 2, 0, 480).IsChannelSilent(0));
    chorale::ShutdownAudioFilters(generator);
}

TEST(TrackMixGenerator, ConfigureRefusesARangeThatEndsBeforeItStarts)
{
    const InterfaceRef<chorale::IAudioGenerator> generator = GeneratorOf(MakeSequence(2));
    EXPECT_EQ(0, generator->Configure({0, 60000}, nullptr));
    // An empty range is accepted; only an end that lies before the start is refused.
    EXPECT_EQ(0, generator->Configure({500, 500}, nullptr));
    EXPECT_EQ(chorale::TrackMixGenerator::kResultInvalidRange, generator->Configure({10, 5}, nullptr));
}

TEST(TrackMixGenerator, LeavesNoObjectsBehind)
{
    const std::size_t before = KerfixTest::LiveObjectCount();
    {
        // The inner block releases the sequence and the generator before the count is taken again.
        // The generator goes while its filters are still set up, so its destruction alone has to
        // let go of what they hold.
        const InterfaceRef<spindle::Sequence> sequence = MakeSequence(2);
        sequence->AddTrack(spindle::kMediaType_Audio);
        sequence->AddAudioClip(0, TickTime(), Seconds(1), TickTime(), KerfixTest::MakeSilence(k48k, 2, 48000));
        AddTransition(sequence, hubkit::classref::CreateObjectRef<spindle::ITransition, CountingFade>(), Seconds(0.5),
                      Seconds(0.1));
        InterfaceRef<chorale::IAudioGenerator> generator = GeneratorOf(sequence);
        chorale::InitializeAudioFilters(generator);
        Render(generator, 2, 0, 48000);
    }
    EXPECT_EQ(before, KerfixTest::LiveObjectCount()) << KerfixTest::LiveObjectNames();
}

} // namespace
