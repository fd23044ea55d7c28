// Carves of the timelines editors hand over (several clips, gaps, titles on V2, a music bed,
// J and L cuts, dissolves, one-frame clips, a track that starts late), on synthetic sources
// and on FFmpeg's, shortened and lengthened. After each, every clip on every track must show
// at new time t what its track showed at old time T⁻¹(t), T the carve's transform, within one
// frame for pictures; the sound, kept within a chunk of its picture, within the longest
// aligned cut or a frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include <Kerfix/ICarveDetails.h>
#include <Kerfix/Kerfix.h>

#include "CarveFixture.h"
#include "Pipeline/TrackEditor.h"
#include "Support/LiveObjects.h"
#include "Support/ScopedSetting.h"
#include "Tool/TestClips.h"
#include "luxel/Luxel.h"
#include "chorale/AudioCrossfade.h"
#include "timeline/SequenceBuilder.h"

namespace {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using tessera::FrameRate;
using tessera::TickTime;
using timeline::Timeline;
using timeline::TrackKind;
using namespace KerfixTest;

constexpr FrameRate kRate = FrameRate::FromFramesPerSecond(25);
constexpr std::int64_t kPictureFrames = 900;
constexpr std::int64_t kTitleFrames = 300;
constexpr TickTime kSoundStep = TickTime::FromTicks(254016000000 / 200); // 5 ms
// The sound kept within one chunk (the default chunk and its tolerance) of its picture.
constexpr const char* kSyncBoundSeconds = "0.016";

TickTime F(std::int64_t frames)
{
    return TickTime(frames, kRate);
}

// The sources a shape names: "picture" and "speech" play together (one file with FFmpeg),
// "title" and "music" are a second.
Timeline::Clip Clip(const std::string& source, std::int64_t start, std::int64_t end, std::int64_t sourceIn)
{
    // The end is exclusive: Clip("picture", 60, 61, 300) lasts one frame and shows source frame
    // 300. The path holds only the source's short name here; TimelineOf swaps in a real file for
    // FFmpeg's sources.
    Timeline::Clip clip;
    clip.path = source;
    clip.start = F(start);
    clip.duration = F(end - start);
    clip.sourceIn = F(sourceIn);
    return clip;
}

Timeline::Track Track(TrackKind kind, std::uint32_t index, std::vector<Timeline::Clip> clips,
                      std::vector<std::int64_t> dissolveCuts = {})
{
    // Clips must be given in time order, because OldGapNear and Mismatches walk a track's clips
    // forwards. A dissolve needs source material past the cut on both sides: at cut 150 the clips
    // play on from source frame 150 and back from frame 200, both well inside the 900 frames.
    Timeline::Track track{kind, "", index, std::move(clips), {}};
    for (std::int64_t cut : dissolveCuts) track.transitions.push_back(Timeline::Transition{F(cut), F(2), F(2)});
    return track;
}

struct Shape {
    const char* name;
    std::vector<Timeline::Track> tracks;
};

const std::vector<Shape>& Shapes()
{
    // Video tracks come before audio tracks in each shape, since BuildSynthetic can link an audio
    // clip only to a video clip it has already added. In JAndLCuts the sound cuts 10 frames before
    // or after the picture yet stays in sync: picture 100 plays source 300 and speech 90 plays
    // 290, an offset of 200 for both.
    static const std::vector<Shape> shapes{
        {"SeveralClipsAndAOneFrameClip",
         {Track(TrackKind::Video, 0,
                {Clip("picture", 0, 60, 0), Clip("picture", 60, 61, 300), Clip("picture", 61, 150, 100),
                 Clip("picture", 150, 300, 400)}),
          Track(TrackKind::Audio, 0,
                {Clip("speech", 0, 60, 0), Clip("speech", 60, 61, 300), Clip("speech", 61, 150, 100),
                 Clip("speech", 150, 300, 400)})}},
        {"GapsOnV1TitlesOnV2AndAMusicBedWithGaps",
         {Track(TrackKind::Video, 0, {Clip("picture", 0, 100, 0), Clip("picture", 110, 300, 200)}),
          Track(TrackKind::Video, 1, {Clip("title", 50, 80, 0), Clip("title", 250, 290, 30)}),
          Track(TrackKind::Audio, 0, {Clip("speech", 0, 100, 0), Clip("speech", 110, 300, 200)}),
          Track(TrackKind::Audio, 1, {Clip("music", 20, 120, 0), Clip("music", 150, 280, 100)})}},
        {"JAndLCuts",
         {Track(TrackKind::Video, 0,
                {Clip("picture", 0, 100, 0), Clip("picture", 100, 200, 300), Clip("picture", 200, 300, 500)}),
          Track(TrackKind::Audio, 0,
                {Clip("speech", 0, 90, 0), Clip("speech", 90, 210, 290), Clip("speech", 210, 300, 510)})}},
        {"ExistingCrossDissolves",
         {Track(TrackKind::Video, 0, {Clip("picture", 0, 150, 0), Clip("picture", 150, 300, 200)}, {150}),
          Track(TrackKind::Audio, 0, {Clip("speech", 0, 150, 0), Clip("speech", 150, 300, 200)}, {150})}},
        {"ATrackWhoseFirstClipStartsAtTenSeconds",
         {Track(TrackKind::Video, 0, {Clip("picture", 0, 400, 0)}),
          Track(TrackKind::Video, 1, {Clip("title", 250, 320, 0)}),
          Track(TrackKind::Audio, 0, {Clip("speech", 0, 400, 0)}),
          Track(TrackKind::Audio, 1, {Clip("music", 250, 400, 0)})}},
        {"SoundOnlyWithGaps",
         {Track(TrackKind::Audio, 0, {Clip("speech", 0, 150, 0), Clip("speech", 160, 300, 200)}),
          Track(TrackKind::Audio, 1, {Clip("music", 0, 300, 0)})}},
    };
    return shapes;
}

enum class Sources { Synthetic, Ffmpeg };

// Two files made once per run by FFmpeg's generators, removed at exit.
class ShapeMedia {
public:
    // The files are made on the first call, so a run that picks only synthetic cases never starts
    // FFmpeg for them.
    static const ShapeMedia& Get()
    {
        static const ShapeMedia media;
        return media;
    }
    std::string PathOf(const std::string& source) const
    {
        // Picture and speech resolve to the same file, so their clips share one medium as in a
        // real recording; title and music share the other.
        return source == "picture" || source == "speech" ? picture : title;
    }

private:
    // The process id in the folder's name keeps test processes that run at the same time from
    // overwriting or deleting each other's files.
    ShapeMedia() : folder(std::filesystem::temp_directory_path() / ("kerfix-shapes-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        picture = (folder / "picture.mp4").string();
        title = (folder / "title.mp4").string();
        // 900 frames at 25 a second make 36 s, and the title's 300 make 12 s. The 160 by 90 size
        // has to agree with the one TimelineOf gives the timeline.
        MakeTestClip(picture, TestClip{"25", kPictureFrames / 25.0, 160, 90});
        MakeTestClip(title, TestClip{"25", kTitleFrames / 25.0, 160, 90});
    }
    ~ShapeMedia()
    {
        // The overload that takes an error code doesn't throw on a file system error, which in a
        // destructor would end the process.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::filesystem::path folder;
    std::string picture;
    std::string title;
};

Timeline TimelineOf(const Shape& shape, Sources sources)
{
    Timeline built;
    built.name = shape.name;
    built.frameRate = kRate;
    built.width = sources == Sources::Ffmpeg ? 160 : kProgrammeWidth;
    built.height = sources == Sources::Ffmpeg ? 90 : kProgrammeHeight;
    built.sampleRate = FrameRate::FromFramesPerSecond(48000);
    built.channelCount = 2;
    // This is a copy, so the path changes below leave the shared shapes with their short names.
    // Synthetic timelines keep those names, which BuildSynthetic compares to choose a source.
    built.tracks = shape.tracks;
    if (sources == Sources::Ffmpeg)
        for (Timeline::Track& track : built.tracks)
            for (Timeline::Clip& clip : track.clips) clip.path = ShapeMedia::Get().PathOf(clip.path);
    return built;
}

// As SequenceBuilder makes it, on synthetic sources: a block that moves a pixel a frame with a
// still stretch, a second picture, speech-like sound and a tone; video clips linked with the
// audio clips on A1 that start and end with them; dissolves as the host's.
InterfaceRef<spindle::Sequence> BuildSynthetic(const Timeline& shape)
{
    spindle::SequenceSettings settings;
    settings.videoFrameRate = kRate;
    settings.videoFrameRect = {0, 0, shape.width, shape.height};
    InterfaceRef<spindle::Sequence> sequence = spindle::Sequence::Create(settings);
    const std::int64_t third = kPictureFrames / 3;
    const auto picture = std::make_shared<SyntheticVideoSource>(
        kProgrammeWidth, kProgrammeHeight, kRate,
        std::vector<SyntheticSegment>{
            SyntheticSegment::MovingBlock(third, 16, {0, kBlockY, 8, 235}, 1, 0),
            SyntheticSegment::MovingBlock(third, 16, {std::int32_t(third), kBlockY, 8, 235}, 0, 0),
            SyntheticSegment::MovingBlock(third, 16, {std::int32_t(third), kBlockY, 8, 235}, 1, 0)});
    const auto title = std::make_shared<SyntheticVideoSource>(
        kProgrammeWidth, kProgrammeHeight, kRate,
        std::vector<SyntheticSegment>{SyntheticSegment::MovingBlock(kTitleFrames, 40, {0, 200, 16, 180}, 2, 0)});
    const std::int64_t samples = F(kPictureFrames).ToFrame64(settings.audioFrameRate);
    const auto speech = MakeSpeechLike(settings.audioFrameRate, 2, samples, 11, 10 * 48000);
    const auto music = MakeTone(settings.audioFrameRate, 2, samples, 330.0, 0.3f);

    std::map<std::pair<std::int64_t, std::int64_t>, InterfaceRef<spindle::ITrackItem>> linkable;
    for (const Timeline::Track& track : shape.tracks) {
        const bool video = track.kind == TrackKind::Video;
        const spindle::MediaType type = video ? spindle::kMediaType_Video : spindle::kMediaType_Audio;
        const std::uint32_t index = sequence->AddTrack(type);
        for (const Timeline::Clip& clip : track.clips) {
            const auto key = std::make_pair(clip.start.GetTicks(), clip.duration.GetTicks());
            if (video) {
                auto item = sequence->AddVideoClip(index, clip.start, clip.duration, clip.sourceIn,
                                                   clip.path == "picture" ? picture : title);
                if (index == 0) linkable.emplace(key, item);
            } else {
                auto item = sequence->AddAudioClip(index, clip.start, clip.duration, clip.sourceIn,
                                                   clip.path == "speech" ? speech : music);
                const auto partner = linkable.find(key);
                if (index == 0 && partner != linkable.end()) sequence->Link(partner->second, item);
            }
        }
        const auto trackId = QueryInterfaceRef<spindle::ITrack>(sequence->GetTrackGroup(type)->GetTrack(index))->GetTrackId();
        for (const Timeline::Transition& dissolve : track.transitions) {
            InterfaceRef<spindle::ITransition> transition;
            if (video) {
                const auto factory = QueryInterfaceRef<luxel::IVideoTransitionFactory>(
                    hubkit::classref::CreateClassInstanceRef(luxel::kVideoTransitionFactoryClassID));
                transition = QueryInterfaceRef<spindle::ITransition>(factory->CreateTransition(factory->CreateByMatchName(
                    hubkit::utility::ImmutableString::Create(std::string_view("Vo.Orsk Cross Dissolve New")))));
            } else {
                transition = chorale::AudioCrossfade::Create();
            }
            InterfaceRef<spindle::IAction> action;
            sequence->CreateAddTransitionAction(
                action, spindle::TrackItemFactory::CreateTransitionTrackItem(transition, dissolve.Duration(), 0.5f, nullptr),
                trackId, dissolve.cut, false, type, true);
            sequence->Execute(action, 0, nullptr, false);
        }
    }
    return sequence;
}

// What one clip plays: a stretch of one source from an in-point.
struct Played {
    // Serves only as an identity that NearestPlay compares; it is never dereferenced and keeps no
    // source alive. The comparison relies on a carve leaving clips on the same source objects.
    const void* source;
    TickTime start;
    TickTime end;
    TickTime sourceIn;
};

using TrackContents = std::vector<Played>;

std::vector<TrackContents> Contents(const InterfaceRef<spindle::ISequence>& sequence, spindle::MediaType type)
{
    // Copies times and in-points out of the sequence. The test needs such a snapshot from before
    // the carve, because the carve edits that same sequence in place. Tracks keep their index
    // order, by which old and new are later paired.
    std::vector<TrackContents> tracks;
    const auto group = sequence->GetTrackGroup(type);
    for (std::uint32_t t = 0; t < group->GetTrackCount(); ++t) {
        TrackContents& clips = tracks.emplace_back();
        const auto track = group->GetTrack(t);
        for (std::uint32_t i = 0; i < track->GetTrackItemCount(); ++i) {
            const auto item = track->GetTrackItem(i);
            const auto clip = QueryInterfaceRef<spindle::IClipItem>(item);
            const void* source = type == spindle::kMediaType_Video ? static_cast<const void*>(clip->GetVideoSource().get())
                                                                   : static_cast<const void*>(clip->GetAudioSource().get());
            clips.push_back({source, item->GetStartTime(), item->GetEndTime(), clip->GetSourceInPoint()});
        }
    }
    return tracks;
}

TickTime Distance(const TickTime& a, const TickTime& b)
{
    return a < b ? b - a : a - b;
}

// How far from `oldTime` the old track played `sourceTime` of `source`, at best; a clip's
// in-point and end count as reaching `tolerance` beyond them (an insertion grows a clip).
TickTime NearestPlay(const TrackContents& old, const void* source, const TickTime& sourceTime, const TickTime& oldTime,
                     const TickTime& tolerance)
{
    // Stays at the largest value when no clip of this source covers the time, so the caller sees a
    // distance beyond any tolerance and reports a mismatch.
    TickTime best = TickTime::FromTicks(INT64_MAX);
    for (const Played& clip : old) {
        if (clip.source != source) continue;
        // The span is half open and widened at both ends. The clip at 61 to 150 with in-point 100
        // plays source frames 100 to 188; with one frame of tolerance it accepts times from 99 up
        // to, but not including, 190.
        if (sourceTime < clip.sourceIn - tolerance || !(sourceTime < clip.sourceIn + (clip.end - clip.start) + tolerance))
            continue;
        // Maps the source time back to the old timeline: in that clip source frame 120 played at
        // 61 + (120 − 100) = 81. The minimum matters when several clips play the same part of a
        // source.
        best = std::min(best, Distance(clip.start + (sourceTime - clip.sourceIn), oldTime));
    }
    return best;
}

// True when the old track had nothing to play somewhere within `tolerance` of `oldTime`.
bool OldGapNear(const TrackContents& old, const TickTime& oldTime, const TickTime& tolerance)
{
    // Starts at time zero, so a track whose first clip begins late counts as having a gap before
    // it.
    TickTime gapStart;
    for (const Played& clip : old) {
        // Tests whether the gap between the previous clip and this one overlaps the open interval
        // around oldTime. With a gap at frames 100 to 110 and one frame of tolerance, 99.5 and
        // 110.5 are near it, while 99 and 111 are not.
        if (gapStart < clip.start && oldTime - tolerance < clip.start && gapStart < oldTime + tolerance) return true;
        gapStart = clip.end;
    }
    // Past the last clip the gap has no end. A track without clips is a gap from time zero on.
    return gapStart < oldTime + tolerance;
}

// Each mismatch between what the new track plays and what the transform says it should,
// sampled every `step` of new time over the carved span.
std::vector<std::string> Mismatches(const TrackContents& old, const TrackContents& carved,
                                    const plinth::ITimeTransform& transform, const TickTime& end,
                                    const TickTime& step, const TickTime& tolerance)
{
    std::vector<std::string> found;
    // Index of the first carved clip that ends after t. It only moves forwards, which is right
    // because t only grows and the clips are in time order.
    std::size_t next = 0;
    for (TickTime t; t < end; t += step) {
        while (next < carved.size() && !(t < carved[next].end)) ++next;
        // The transform maps old time to new, so its inverse gives the moment at which the old
        // track should have played this content.
        const TickTime oldTime = transform.InverseTransformTime(t);
        std::ostringstream problem;
        // The loop above ensured that the clip ends after t, so only its start is left to check.
        // If it starts later, or no clip remains, t falls in a gap.
        if (next < carved.size() && !(t < carved[next].start)) {
            const Played& clip = carved[next];
            const TickTime sourceTime = clip.sourceIn + (t - clip.start);
            const TickTime off = NearestPlay(old, clip.source, sourceTime, oldTime, tolerance);
            // A distance of exactly the tolerance still passes.
            if (tolerance < off)
                problem << "new " << t.ToSeconds() << " s plays source " << sourceTime.ToSeconds() << " s, which played "
                        << off.ToSeconds() << " s away from old " << oldTime.ToSeconds() << " s";
        } else if (!OldGapNear(old, oldTime, tolerance)) {
            problem << "new " << t.ToSeconds() << " s is a gap; old " << oldTime.ToSeconds() << " s was not";
        }
        if (!problem.str().empty()) found.push_back(problem.str());
    }
    return found;
}

Kerfix::CutList ToCutList(const std::vector<Kerfix::CarveCut>& described)
{
    // Turns the cuts from the public details interface into the type TrackEditor::EditedRanges
    // takes. Just kind, time and duration are copied; anything else in a CutPoint keeps its
    // default.
    Kerfix::CutList cuts;
    for (const Kerfix::CarveCut& cut : described) {
        Kerfix::CutPoint& point = cuts.emplace_back();
        point.kind = cut.kind;
        point.time = cut.time;
        point.duration = cut.duration;
    }
    return cuts;
}

using Param = std::tuple<std::size_t, double, Sources>;

class TimelineCarve : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        luxel::RegisterClasses();
        // Counted after registration, so objects that registering leaves alive aren't taken for
        // leaks.
        liveBefore = LiveObjectCount();
    }
    // Runs once the test body has returned and its local references are gone, so a sequence,
    // processor or transform still counted here is held by something else.
    void TearDown() override { EXPECT_EQ(LiveObjectCount(), liveBefore) << LiveObjectNames(); }
    std::size_t liveBefore = 0;
};

TEST_P(TimelineCarve, EveryClipOnEveryTrackPlaysWhatTheTransformSays)
{
    const auto [shapeIndex, ratio, sources] = GetParam();
    const Timeline shape = TimelineOf(Shapes()[shapeIndex], sources);
    const InterfaceRef<spindle::ISequence> sequence =
        sources == Sources::Ffmpeg ? InterfaceRef<spindle::ISequence>(timeline::SequenceBuilder::Build(shape))
                                   : InterfaceRef<spindle::ISequence>(BuildSynthetic(shape));
    const auto oldVideo = Contents(sequence, spindle::kMediaType_Video);
    const auto oldAudio = Contents(sequence, spindle::kMediaType_Audio);
    const TickTime span = sequence->GetEndTime() - sequence->GetStartTime();

    const ScopedSetting bound("Vel.Fitspan.MaxSyncOffset", kSyncBoundSeconds);
    const InterfaceRef<Kerfix::IKerfix> processor = Kerfix::KerfixFactory::CreateKerfix();
    Kerfix::CarveRequest request;
    request.targetDuration = TickTime(std::llround(double(span.ToFrame64(kRate)) * ratio), kRate);
    InterfaceRef<plinth::ITimeTransform> transform;
    ASSERT_EQ(processor->Carve(request, sequence, transform), Kerfix::kResultSuccess);
    ASSERT_TRUE(transform);
    const auto details = QueryInterfaceRef<Kerfix::ICarveDetails>(processor);
    TickTime chunk;
    for (const Kerfix::CarveCut& cut : details->GetAlignedCutPoints()) chunk = std::max(chunk, cut.duration);
    if (oldVideo.empty())
        EXPECT_LE(Distance(transform->TransformTime(span), request.targetDuration), chunk);
    else
        EXPECT_EQ(transform->TransformTime(span), request.targetDuration);
    const TickTime end = transform->TransformTime(span);
    const auto newVideo = Contents(sequence, spindle::kMediaType_Video);
    const auto newAudio = Contents(sequence, spindle::kMediaType_Audio);
    for (std::size_t t = 0; t < newVideo.size(); ++t) {
        const auto found = Mismatches(oldVideo[t], newVideo[t], *transform, end, F(1), F(1));
        EXPECT_TRUE(found.empty()) << "V" << t + 1 << ": " << found.size() << " frames, first: " << found.front();
    }
    // The sound is edited at the aligned cuts: each sound track keeps in step with them, and,
    // with its sync bound of one chunk, with the picture's transform.
    const auto soundTransform = spindle::GapInsertionTimeTransform::Create(Kerfix::TrackEditor::EditedRanges(
        ToCutList(details->GetAlignedCutPoints()), sequence->GetAudioFrameRate()));
    const TickTime soundEnd = soundTransform->TransformTime(span);
    // A slice that reaches back past the piece before its cut is taken just before that piece,
    // which then plays up to a slice (a chunk, or a frame where the sound follows the picture's
    // own cut) early; positions are rounded to the sample grid.
    const TickTime soundTolerance = std::max(chunk, F(1)) + TickTime(1, sequence->GetAudioFrameRate());
    for (std::size_t t = 0; t < newAudio.size(); ++t) {
        const auto inStep = Mismatches(oldAudio[t], newAudio[t], *soundTransform, soundEnd, kSoundStep, soundTolerance);
        EXPECT_TRUE(inStep.empty()) << "A" << t + 1 << " against its edits: " << inStep.size()
                                    << " times, first: " << inStep.front();
        const auto synced = Mismatches(oldAudio[t], newAudio[t], *transform, soundEnd, kSoundStep, soundTolerance);
        EXPECT_TRUE(synced.empty()) << "A" << t + 1 << " against the transform: " << synced.size()
                                    << " times, first: " << synced.front();
    }
}

std::string NameOf(const ::testing::TestParamInfo<Param>& info)
{
    const auto [shapeIndex, ratio, sources] = info.param;
    // GoogleTest requires unique names made of letters, digits and underscores. A second ratio on
    // the same side of 1 would repeat a name, and a shape's name can't contain spaces.
    return std::string(Shapes()[shapeIndex].name) + (ratio < 1 ? "Shorter" : "Longer") +
           (sources == Sources::Ffmpeg ? "OnFfmpegSources" : "OnSyntheticSources");
}

// Six shapes, two ratios and two kinds of source make 24 tests. The range's end must equal the
// number of entries in Shapes(): a new shape isn't run until it is raised, and a larger value
// would index past the vector.
INSTANTIATE_TEST_SUITE_P(Shapes, TimelineCarve,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 6), ::testing::Values(0.9, 1.1),
                                            ::testing::Values(Sources::Synthetic, Sources::Ffmpeg)),
                         NameOf);

} // namespace
