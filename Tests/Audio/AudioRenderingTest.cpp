/*
 * Checks how audio is requested from a host and handed to the cut aligner. A recording renderable
 * hands out a recording generator, which fills buffers from a synthetic source and notes each
 * call, so the tests can read back the setup, its order and the ranges asked for. The alignment
 * run through the renderer is then compared with one that reads the same source directly, first
 * with the recording fakes and then with a real sequence. Two tests also count live objects around
 * an inner scope, so every reference must be dropped before the final count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "Audio/AudioRendering.h"
#include "Support/LiveObjects.h"
#include "Support/SourceRenderFunction.h"
#include "Support/SyntheticAudioSource.h"
#include "spindle/Sequence.h"

namespace {

using hubkit::classref::InterfaceRef;
using Kerfix::CutPoint;
using Kerfix::SharedCutList;
using tessera::FrameRate;
using tessera::TickTime;

const FrameRate k48k = FrameRate::FromFramesPerSecond(48000);
// One frame at this rate lasts 40 ms, or 1920 sample frames at 48 kHz.
const FrameRate k25fps = FrameRate::FromFramesPerSecond(25);

// A generator that plays one source and records how it is driven.
class RecordingGenerator : public chorale::IAudioGenerator {
public:
    explicit RecordingGenerator(std::shared_ptr<media::IAudioSource> source) : source(std::move(source)) {}

    hubkit::utility::ImmutableString GetUnknownTypeName() const override
    {
        return hubkit::classref::TypeNameOf<RecordingGenerator>();
    }
    void* QueryInterface(std::string_view name) override
    {
        return hubkit::classref::QueryAmong(name, {{"chorale::IAudioGenerator", static_cast<IAudioGenerator*>(this)}});
    }
    // Turns the start time into a sample frame at 48 kHz and reads straight into the buffer's
    // channels. The length comes from the buffer alone, so the caller must set its frame count
    // before the call.
    std::int32_t RenderAudio(const TickTime& start, sonika::AudioBuffer& buffer, void* reserved) override
    {
        renders.push_back({start, buffer.GetNumSampleFrames(), reserved == nullptr, configures.size()});
        std::vector<float*> channels;
        for (std::uint64_t c = 0; c < buffer.GetNumChannels(); ++c) channels.push_back(buffer.GetChannelData(c));
        source->Read(start.ToFrame64(k48k), buffer.GetNumSampleFrames(), channels.data());
        return 0;
    }
    std::int32_t Configure(const chorale::GeneratorRange& range, void* reserved) override
    {
        configures.push_back(range);
        return 0;
    }

    struct Render {
        TickTime start;
        std::uint32_t frames;
        bool reservedNull;
        // How many Configure calls had come when this render was made. A zero here would mean
        // audio was asked for before the generator was set up.
        std::size_t configuresBefore;
    };
    std::shared_ptr<media::IAudioSource> source;
    std::vector<Render> renders;
    std::vector<chorale::GeneratorRange> configures;
};

// The audio side of a sequence, handing out a RecordingGenerator or a failure code.
class RecordingRenderable : public spindle::IAudioRenderable {
public:
    RecordingRenderable(std::shared_ptr<media::IAudioSource> source, std::int32_t result)
        : source(std::move(source)), result(result)
    {
    }

    hubkit::utility::ImmutableString GetUnknownTypeName() const override
    {
        return hubkit::classref::TypeNameOf<RecordingRenderable>();
    }
    void* QueryInterface(std::string_view name) override
    {
        return hubkit::classref::QueryAmong(name, {{"spindle::IAudioRenderable", static_cast<IAudioRenderable*>(this)}});
    }
    std::uint64_t GetChannelCount() const override { return 2; }
    FrameRate GetSampleRate() const override { return k48k; }
    // Notes what the caller passed before it looks at the result, so a refused request is recorded
    // too. With a negative result it returns early and leaves outGenerator as it was.
    std::int32_t CreateAudioGenerator(const InterfaceRef<chorale::IChoraleFactory>& factory,
                                      const InterfaceRef<chorale::IAudioRenderContext>& context,
                                      InterfaceRef<chorale::IAudioGenerator>& outGenerator, spindle::ProxyFlag,
                                      spindle::AudioGeneratorOptions& options) override
    {
        ++generatorRequests;
        factoryGiven = static_cast<bool>(factory);
        mode = context->GetParameters().GetRenderMode();
        maxSampleFrames = context->GetParameters().GetMaxSampleFrames();
        optionsEmpty = options.empty();
        if (result < 0) return result;
        outGenerator = hubkit::classref::CreateObjectRef<chorale::IAudioGenerator, RecordingGenerator>(source);
        // Kept, so that what it recorded can be read after the stage let go of it.
        generatorRef = outGenerator;
        // The cast holds because the object was made as a RecordingGenerator just above. The plain
        // pointer owns nothing and stays valid only while generatorRef holds the object.
        generator = static_cast<RecordingGenerator*>(outGenerator.Get());
        return result;
    }

    std::shared_ptr<media::IAudioSource> source;
    std::int32_t result;
    int generatorRequests = 0;
    bool factoryGiven = false;
    // This and the next two fields start at values the tests do not expect, so a passing check
    // proves that the request really filled them in.
    chorale::RenderMode mode = chorale::RenderMode::Export;
    std::uint32_t maxSampleFrames = 0;
    bool optionsEmpty = false;
    InterfaceRef<chorale::IAudioGenerator> generatorRef;
    RecordingGenerator* generator = nullptr;
};

// Builds one-frame removals at frames 5, 15, 25 and so on at 25 fps, each ending before end. For 6
// seconds, which is 150 frames, the last starts at 145 and there are 15 cuts; for 2 seconds there
// are 5.
SharedCutList EvenCuts(const TickTime& end)
{
    SharedCutList cuts = Kerfix::MakeCutList();
    for (std::int64_t f = 5; TickTime(f + 1, k25fps) < end; f += 10) {
        CutPoint cut;
        cut.kind = Kerfix::Remove;
        cut.index = f;
        cut.time = TickTime(f, k25fps);
        cut.duration = TickTime(1, k25fps);
        cuts->push_back(cut);
    }
    return cuts;
}

std::shared_ptr<KerfixTest::SyntheticAudioSource> Speech(double seconds)
{
    const auto frames = static_cast<std::int64_t>(seconds * 48000);
    return KerfixTest::MakeSpeechLike(k48k, 2, frames, 17, frames);
}

TEST(AudioRendering, RenderAudioRangeAsksForWholeSampleFrames)
{
    InterfaceRef<chorale::IAudioGenerator> generator =
        hubkit::classref::CreateObjectRef<chorale::IAudioGenerator, RecordingGenerator>(Speech(1));
    sonika::AudioBuffer buffer;
    // Larger than the range needs, so the count of 1000 at the end shows that the call set the
    // buffer's length and did not keep the 4000.
    buffer.Init(2, 4000);
    // 1000.5 sample frames: the half frame is not rendered.
    Kerfix::RenderAudioRange(generator, k48k, TickTime::FromSeconds(0.25),
                             TickTime(1000, k48k) + TickTime::FromTicks(2646000), buffer);
    const auto& renders = static_cast<RecordingGenerator*>(generator.Get())->renders;
    ASSERT_EQ(1u, renders.size());
    EXPECT_EQ(TickTime::FromSeconds(0.25), renders[0].start);
    EXPECT_EQ(1000u, renders[0].frames);
    EXPECT_TRUE(renders[0].reservedNull);
    EXPECT_EQ(1000u, buffer.GetNumSampleFrames());
}

TEST(AudioRendering, RunAudioAlignmentSetsUpTheRendererBeforeAligning)
{
    // Taken before anything is made. The inner scope then destroys the source, the renderable, the
    // aligner and the lists, so a count that differs afterwards means that some reference outlived
    // its use.
    const std::size_t before = KerfixTest::LiveObjectCount();
    {
        const auto source = Speech(6);
        const InterfaceRef<spindle::IAudioRenderable> renderable =
            hubkit::classref::CreateObjectRef<spindle::IAudioRenderable, RecordingRenderable>(source, 0);
        auto* recorder = static_cast<RecordingRenderable*>(renderable.Get());
        const auto aligner = Kerfix::CreateAudioCutAligner(k48k, 2);
        const SharedCutList cuts = EvenCuts(TickTime::FromSeconds(6));
        // Left empty on purpose: the run has to supply the list itself, unlike AlignCuts further
        // down, which fills a list made by its caller.
        SharedCutList aligned;
        std::atomic<bool> cancelled{false};
        EXPECT_EQ(0, Kerfix::RunAudioAlignment(renderable, aligner, cuts, TickTime(), TickTime::FromSeconds(6), aligned,
                                               cancelled));

        EXPECT_EQ(1, recorder->generatorRequests);
        EXPECT_TRUE(recorder->factoryGiven);
        EXPECT_EQ(chorale::RenderMode::Analysis, recorder->mode);
        // This limit and the configured range below agree: 60000 ms at 48 kHz are 2880000 sample
        // frames. Both stay at a minute although only 6 seconds are aligned.
        EXPECT_EQ(2880000u, recorder->maxSampleFrames);
        EXPECT_TRUE(recorder->optionsEmpty);
        ASSERT_NE(nullptr, recorder->generator);
        ASSERT_EQ(1u, recorder->generator->configures.size());
        EXPECT_EQ(0, recorder->generator->configures[0].firstMillisecond);
        EXPECT_EQ(60000, recorder->generator->configures[0].lastMillisecond);
        // Without at least one render the loop below would pass without checking anything.
        ASSERT_FALSE(recorder->generator->renders.empty());
        for (const RecordingGenerator::Render& render : recorder->generator->renders) {
            // Together with the single Configure call checked above, this proves that the call
            // came before the first render and was not repeated between renders.
            EXPECT_EQ(1u, render.configuresBefore);
            EXPECT_TRUE(render.reservedNull);
        }

        // The same cuts as the aligner makes straight from the source.
        ASSERT_TRUE(aligned);
        const SharedCutList direct = Kerfix::MakeCutList();
        // A second aligner is made for the direct run, so nothing the first one may have kept can
        // influence the comparison.
        Kerfix::CreateAudioCutAligner(k48k, 2)->AlignCuts(cuts, KerfixTest::RenderFromSource(source, k48k), TickTime(),
                                                          TickTime::FromSeconds(6), direct);
        ASSERT_EQ(direct->size(), aligned->size());
        for (std::size_t i = 0; i < direct->size(); ++i) {
            EXPECT_EQ((*direct)[i].time, (*aligned)[i].time);
            EXPECT_EQ((*direct)[i].duration, (*aligned)[i].duration);
            // Exact equality is meant: both runs see the same samples and cuts, so a difference
            // would come from how the audio was fetched.
            EXPECT_EQ((*direct)[i].score, (*aligned)[i].score);
        }
    }
    EXPECT_EQ(before, KerfixTest::LiveObjectCount()) << KerfixTest::LiveObjectNames();
}

TEST(AudioRendering, RunAudioAlignmentStopsAtAFailureOrACancel)
{
    struct Case {
        std::int32_t generatorResult;
        bool cancelled;
        // A cancelled run returns 0, just like a finished one, so the return value cannot tell
        // them apart; the untouched list and the missing generator request do.
        std::int32_t expected;
        int generatorRequests;
    } cases[] = {
        {-7, false, -7, 1}, // the host's code is passed on
        {0, true, 0, 0},    // cancelled before the generator is made
    };
    for (const Case& c : cases) {
        const InterfaceRef<spindle::IAudioRenderable> renderable =
            hubkit::classref::CreateObjectRef<spindle::IAudioRenderable, RecordingRenderable>(Speech(2),
                                                                                              c.generatorResult);
        auto* recorder = static_cast<RecordingRenderable*>(renderable.Get());
        const SharedCutList previous = Kerfix::MakeCutList();
        // Starts out as an existing list rather than an empty one, so that both clearing it and
        // replacing it would show in the last check.
        SharedCutList aligned = previous;
        std::atomic<bool> cancelled{c.cancelled};
        EXPECT_EQ(c.expected, Kerfix::RunAudioAlignment(renderable, Kerfix::CreateAudioCutAligner(k48k, 2),
                                                        EvenCuts(TickTime::FromSeconds(2)), TickTime(),
                                                        TickTime::FromSeconds(2), aligned, cancelled));
        EXPECT_EQ(c.generatorRequests, recorder->generatorRequests);
        EXPECT_EQ(previous, aligned) << "the aligned cuts are replaced only when the alignment runs";
    }
}

TEST(AudioRendering, AlignsTheSequenceMixThroughTheHostsRenderer)
{
    // The carve's audio stage on a sequence of the reference host: the mix of one clip that
    // plays its source from the start is that source, so the cuts match those aligned from it.
    const std::size_t before = KerfixTest::LiveObjectCount();
    {
        const auto source = Speech(20);
        spindle::SequenceSettings settings;
        const InterfaceRef<spindle::Sequence> sequence = spindle::Sequence::Create(settings);
        const std::uint32_t track = sequence->AddTrack(spindle::kMediaType_Audio);
        sequence->AddAudioClip(track, TickTime(), TickTime::FromSeconds(20), TickTime(), source);
        // The sequence is not asked itself: its audio track group is what answers the renderable
        // interface.
        const InterfaceRef<spindle::IAudioRenderable> renderable =
            hubkit::classref::QueryInterfaceRef<spindle::IAudioRenderable>(sequence->GetTrackGroup(spindle::kMediaType_Audio));
        ASSERT_TRUE(renderable);
        const SharedCutList cuts = EvenCuts(sequence->GetEndTime());
        SharedCutList aligned;
        std::atomic<bool> cancelled{false};
        EXPECT_EQ(0, Kerfix::RunAudioAlignment(renderable, Kerfix::CreateAudioCutAligner(k48k, 2), cuts,
                                               sequence->GetStartTime(), sequence->GetEndTime(), aligned, cancelled));
        ASSERT_TRUE(aligned);
        ASSERT_FALSE(aligned->empty());
        // Moving cuts to better places must not let one pass another. Equal times would still
        // count as sorted.
        EXPECT_TRUE(std::is_sorted(aligned->begin(), aligned->end(),
                                   [](const CutPoint& a, const CutPoint& b) { return a.time < b.time; }));
        TickTime input, output;
        for (const CutPoint& cut : *cuts) input += cut.duration;
        for (const CutPoint& cut : *aligned) output += cut.duration;
        // The bounds hold for the total, not for each cut, so small changes of length may not add
        // up over the sequence. With 50 cuts of 40 ms the input is 2 s, and the output must lie
        // between 1.99 s and 2.016 s.
        EXPECT_GT(output, input - TickTime::FromSeconds(0.01));
        EXPECT_LT(output, input + TickTime::FromSeconds(0.016));

        const SharedCutList direct = Kerfix::MakeCutList();
        Kerfix::CreateAudioCutAligner(k48k, 2)->AlignCuts(cuts, KerfixTest::RenderFromSource(source, k48k), TickTime(),
                                                          sequence->GetEndTime(), direct);
        ASSERT_EQ(direct->size(), aligned->size());
        for (std::size_t i = 0; i < direct->size(); ++i) {
            EXPECT_EQ((*direct)[i].time, (*aligned)[i].time) << i;
            // Scores are the finer check: a mix that changed the samples could leave the times
            // alone and still show here.
            EXPECT_EQ((*direct)[i].score, (*aligned)[i].score) << i;
        }
    }
    EXPECT_EQ(before, KerfixTest::LiveObjectCount()) << KerfixTest::LiveObjectNames();
}

} // namespace
