#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include <Kerfix/ResultCodes.h>
#include <chorale.h>

#include "Pipeline/TrackEditor.h"
#include "Support/LiveObjects.h"
#include "Support/SyntheticAudioSource.h"
#include "Support/SyntheticVideoSource.h"
#include "luxel/Luxel.h"
#include "spindle/Sequence.h"

namespace {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using Kerfix::CutList;
using Kerfix::CutPoint;
using Kerfix::TrackEditor;
using tessera::FrameRate;
using tessera::TickTime;

constexpr FrameRate kRate = FrameRate::FromFramesPerSecond(25);

TickTime Frames(std::int64_t n)
{
    return TickTime(n, kRate);
}

CutPoint Removal(std::int64_t frame, std::int64_t transitionFrames = 0, float score = 0.0f)
{
    CutPoint cut;
    cut.kind = transitionFrames > 0 ? Kerfix::RemoveWithTransition : Kerfix::Remove;
    cut.index = frame;
    cut.time = Frames(frame);
    cut.duration = Frames(1);
    cut.transitionDuration = Frames(transitionFrames);
    cut.score = score;
    return cut;
}

struct ClipSpan {
    std::int64_t start, end, sourceIn; // in frames
    bool operator==(const ClipSpan&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ClipSpan& c)
{
    return out << "[" << c.start << ", " << c.end << ") from " << c.sourceIn;
}

class TrackEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        luxel::RegisterClasses();
        liveBefore = KerfixTest::LiveObjectCount();
        spindle::SequenceSettings settings;
        settings.videoFrameRate = kRate;
        settings.audioFrameRate = kRate; // one sample a frame keeps the arithmetic readable
        sequence = spindle::Sequence::Create(settings);
        sequence->AddTrack(spindle::kMediaType_Video);
        sequence->AddTrack(spindle::kMediaType_Audio);
        video = std::make_shared<KerfixTest::SyntheticVideoSource>(
            64, 36, kRate, std::vector<KerfixTest::SyntheticSegment>{KerfixTest::SyntheticSegment::Solid(1000, 100)});
        audio = KerfixTest::MakeTone(kRate, 2, 1000, 1.0, 0.5f);
    }
    void TearDown() override
    {
        sequence.Reset();
        EXPECT_EQ(KerfixTest::LiveObjectCount(), liveBefore) << KerfixTest::LiveObjectNames();
    }

    InterfaceRef<spindle::IClipTrack> Track(spindle::MediaType type) const
    {
        return sequence->GetTrackGroup(type)->GetTrack(0);
    }
    std::vector<ClipSpan> Clips(spindle::MediaType type) const
    {
        std::vector<ClipSpan> spans;
        auto track = Track(type);
        for (std::uint32_t i = 0; i < track->GetTrackItemCount(); ++i) {
            auto item = track->GetTrackItem(i);
            auto clip = QueryInterfaceRef<spindle::IClipItem>(item);
            spans.push_back({item->GetStartTime().ToFrame64(kRate), item->GetEndTime().ToFrame64(kRate),
                             clip->GetSourceInPoint().ToFrame64(kRate)});
        }
        return spans;
    }
    std::uint32_t Edit(const CutList& cuts, spindle::MediaType type = spindle::kMediaType_Video)
    {
        TrackEditor editor(sequence, cancelled);
        return editor.EditTrack(cuts, Track(type), 0, kRate, type);
    }

    std::size_t liveBefore = 0;
    std::atomic<bool> cancelled{false};
    InterfaceRef<spindle::Sequence> sequence;
    std::shared_ptr<KerfixTest::SyntheticVideoSource> video;
    std::shared_ptr<KerfixTest::SyntheticAudioSource> audio;
};

TEST_F(TrackEditorTest, EachRemovalTakesTheFrameBeforeItsCutAndCarriesTheOffset)
{
    auto videoClip = sequence->AddVideoClip(0, Frames(0), Frames(100), Frames(0), video);
    auto audioClip = sequence->AddAudioClip(0, Frames(0), Frames(100), Frames(0), audio);
    sequence->Link(videoClip, audioClip);

    EXPECT_EQ(Edit({Removal(10), Removal(20)}), Kerfix::kResultSuccess);
    // The second cut is made at frame 19: the first removal moved it.
    EXPECT_EQ(Clips(spindle::kMediaType_Video), (std::vector<ClipSpan>{{0, 9, 0}, {9, 18, 10}, {18, 98, 20}}));
    EXPECT_EQ(Clips(spindle::kMediaType_Audio), (std::vector<ClipSpan>{{0, 100, 0}})) << "the linked track is edited alone";
}

TEST_F(TrackEditorTest, AnInsertionOpensTheTrackAndLengthensThePieceBefore)
{
    sequence->AddVideoClip(0, Frames(0), Frames(100), Frames(0), video);
    CutPoint insertion = Removal(40);
    insertion.kind = Kerfix::Insert;
    EXPECT_EQ(Edit({insertion}), Kerfix::kResultSuccess);
    EXPECT_EQ(Clips(spindle::kMediaType_Video), (std::vector<ClipSpan>{{0, 41, 0}, {41, 101, 40}}));
}

TEST_F(TrackEditorTest, ACutWithoutChangeLeavesThePiecesMeetingAtTheCut)
{
    sequence->AddVideoClip(0, Frames(0), Frames(100), Frames(0), video);
    TrackEditor editor(sequence, cancelled);
    EXPECT_EQ(editor.EditAtCut(Track(spindle::kMediaType_Video), 0, Frames(50), TickTime(), kRate, TickTime(),
                               spindle::kMediaType_Video, Removal(50)),
              Kerfix::kResultSuccess);
    EXPECT_EQ(Clips(spindle::kMediaType_Video), (std::vector<ClipSpan>{{0, 50, 0}, {50, 100, 50}}));
}

TEST_F(TrackEditorTest, ACutInAnEmptyStretchIsGivenUpButCountsForTheNextCuts)
{
    sequence->AddVideoClip(0, Frames(0), Frames(10), Frames(0), video);
    sequence->AddVideoClip(0, Frames(20), Frames(80), Frames(20), video);
    TrackEditor editor(sequence, cancelled);
    EXPECT_EQ(editor.EditAtCut(Track(spindle::kMediaType_Video), 0, Frames(15), -Frames(1), kRate, TickTime(),
                               spindle::kMediaType_Video, Removal(15)),
              Kerfix::kResultFailure);
    EXPECT_EQ(Edit({Removal(15), Removal(50)}), Kerfix::kResultSuccess);
    // The second cut lands at 49, as if the first had taken its frame.
    EXPECT_EQ(Clips(spindle::kMediaType_Video), (std::vector<ClipSpan>{{0, 10, 0}, {20, 48, 20}, {48, 99, 49}}));
}

TEST_F(TrackEditorTest, CutsBeyondTheTrackEndAreNotApplied)
{
    sequence->AddVideoClip(0, Frames(0), Frames(30), Frames(0), video);
    EXPECT_EQ(Edit({Removal(10), Removal(40), Removal(25)}), Kerfix::kResultSuccess);
    EXPECT_EQ(Clips(spindle::kMediaType_Video), (std::vector<ClipSpan>{{0, 9, 0}, {9, 29, 10}}))
        << "the cut at 40 stops the track's edits, also for the later cut at 25";
}

TEST_F(TrackEditorTest, TransitionsAreCentredOnCutsThatAskForThem)
{
    sequence->AddVideoClip(0, Frames(0), Frames(100), Frames(0), video);
    sequence->AddAudioClip(0, Frames(0), Frames(100), Frames(0), audio);
    EXPECT_EQ(Edit({Removal(20, 4), Removal(50, 0)}), Kerfix::kResultSuccess);
    EXPECT_EQ(Edit({Removal(30, 2, 0.25f), Removal(60, 0)}, spindle::kMediaType_Audio), Kerfix::kResultSuccess);

    auto videoTrack = Track(spindle::kMediaType_Video);
    ASSERT_EQ(videoTrack->GetTransitionCount(), 1u) << "only the cut with a transition length gets one";
    auto dissolve = videoTrack->GetTransition(0);
    EXPECT_EQ(dissolve->GetStartTime(), Frames(17));
    EXPECT_EQ(dissolve->GetEndTime(), Frames(21));
    auto videoEffect = QueryInterfaceRef<spindle::ITransitionItem>(dissolve)->GetTransition();
    EXPECT_EQ(videoEffect->GetMatchName().View(), "Vo.Orsk Cross Dissolve New");
    EXPECT_EQ(videoEffect->GetMediaType(), plinth::kMediaType_Video);

    auto audioTrack = Track(spindle::kMediaType_Audio);
    ASSERT_EQ(audioTrack->GetTransitionCount(), 1u);
    auto fadeItem = audioTrack->GetTransition(0);
    EXPECT_EQ(fadeItem->GetStartTime(), Frames(28));
    EXPECT_EQ(fadeItem->GetEndTime(), Frames(30));
    auto fade = QueryInterfaceRef<spindle::ITransitionItem>(fadeItem)->GetTransition();
    EXPECT_EQ(fade->GetMatchName().View(), "Dynamic Fade");
    float outgoing = 0, incoming = 0;
    QueryInterfaceRef<chorale::IAudioTransition>(fade)->GetGains(0, 0.5f, outgoing, incoming);
    // The cut's score is the fade's constant-gain weight.
    EXPECT_NEAR(incoming, 0.75f * std::sin(0.25f * plinth::kPi) + 0.25f * 0.5f, 1e-6f);
}

TEST_F(TrackEditorTest, ACancelStopsTheTrack)
{
    sequence->AddVideoClip(0, Frames(0), Frames(100), Frames(0), video);
    cancelled.store(true);
    EXPECT_EQ(Edit({Removal(10)}), Kerfix::kResultCancelled);
    EXPECT_EQ(Clips(spindle::kMediaType_Video), (std::vector<ClipSpan>{{0, 100, 0}}));
}

} // namespace
