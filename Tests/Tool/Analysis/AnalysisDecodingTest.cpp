// The pictures of a carve's analysis decoded without their colour, and the export's with it.
#include <gtest/gtest.h>

#include <Kerfix/ICarveDetails.h>
#include <Kerfix/Kerfix.h>

#include "AnalysisDecoding.h"
#include "CarveInput.h"
#include "TestClips.h"
#include "luxel/Luxel.h"
#include "media/FfmpegVideoSource.h"
#include "spindle/IClipItem.h"

namespace {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using KerfixTool::AnalysisDecoding;

// Larger than the analysis size, so that its pictures are scaled.
constexpr int kWidth = 640, kHeight = 360;
// Both sides are 0.8 of the clip's, so the scaled picture keeps its shape.
constexpr int kAnalysisWidth = 512, kAnalysisHeight = 288;

// Returns the source behind the first clip of the first video track. It is shared with the
// sequence, so a change of decoding made through the sequence shows in the pointer a test already
// holds. The pointer is empty if the source is of another type.
std::shared_ptr<media::FfmpegVideoSource> VideoSource(const InterfaceRef<spindle::ISequence>& sequence)
{
    const InterfaceRef<spindle::IClipTrack> track = sequence->GetTrackGroup(spindle::kMediaType_Video)->GetTrack(0);
    const auto clip = QueryInterfaceRef<spindle::IClipItem>(track->GetTrackItem(0));
    return std::dynamic_pointer_cast<media::FfmpegVideoSource>(clip->GetVideoSource());
}

// Whether a picture of the source packed at the analysis size is neutral grey in every pixel's
// colour.
bool PacksWithoutColour(media::FfmpegVideoSource& source, std::int64_t frame)
{
    std::vector<std::uint8_t> pixels(std::size_t(kAnalysisWidth) * kAnalysisHeight * 4);
    source.PictureAt(tessera::TickTime(frame, source.GetInfo().frameRate))
        ->PackVUYA(kAnalysisWidth, kAnalysisHeight, pixels.data(), kAnalysisWidth * 4);
    // Each pixel is four bytes in the order V, U, Y, A. The first two carry the colour, and 128 is
    // their neutral value; luma and alpha are not looked at.
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != 128 || pixels[i + 1] != 128) return false;
    return true;
}

std::vector<float> AnalyseWhole(const InterfaceRef<spindle::ISequence>& sequence)
{
    const InterfaceRef<Kerfix::IKerfix> processor = Kerfix::KerfixFactory::CreateKerfix();
    Kerfix::CarveRequest request;
    // The target is the sequence's own length, so the carve has nothing to shorten and is run for
    // the curve it measures.
    request.targetDuration = sequence->GetEndTime() - sequence->GetStartTime();
    InterfaceRef<plinth::ITimeTransform> timeMap;
    EXPECT_EQ(processor->Carve(request, sequence, timeMap), Kerfix::kResultSuccess);
    return QueryInterfaceRef<Kerfix::ICarveDetails>(processor)->GetActionCurve();
}

TEST(AnalysisDecoding, ExactAnalysisWithoutColourMeasuresTheCurveOfThePicturesInColour)
{
    luxel::RegisterClasses();
    KerfixTest::TemporaryFolder folder;
    const std::string path = folder.File("colour.mp4");
    KerfixTest::MakeTestClip(path, KerfixTest::TestClip{.seconds = 2.0, .width = kWidth, .height = kHeight});
    const KerfixTool::CarveInput input = KerfixTool::CarveInput::Open(path);

    const InterfaceRef<spindle::ISequence> inColour = input.MakeSequence();
    ASSERT_FALSE(PacksWithoutColour(*VideoSource(inColour), 10)) << "the clip has colour to leave out";
    const std::vector<float> colourCurve = AnalyseWhole(inColour);
    // Keeps the comparison below from passing on two empty or very short curves.
    ASSERT_GE(colourCurve.size(), 50u);

    // A second sequence from the same input, so that the reference curve comes from one whose
    // decoding was never switched.
    const InterfaceRef<spindle::ISequence> sequence = input.MakeSequence();
    const std::shared_ptr<media::FfmpegVideoSource> source = VideoSource(sequence);
    AnalysisDecoding decoding(sequence, media::Decoding::ExactLumaOnly);
    EXPECT_TRUE(PacksWithoutColour(*source, 10));
    // The floats are compared exactly, without a tolerance: leaving out colour must not change the
    // measurement at all.
    EXPECT_EQ(AnalyseWhole(sequence), colourCurve) << "bit for bit";
    // Checked on the source fetched before the switch, so the restore must reach the same object
    // that the export would go on to read.
    decoding.Restore();
    EXPECT_FALSE(PacksWithoutColour(*source, 10)) << "the export's pictures are in colour";

    // The two exact ways give equal curves, as just measured, so they share a description; the
    // fast way must be told apart from them.
    EXPECT_EQ(AnalysisDecoding::Describe(media::Decoding::ExactLumaOnly),
              AnalysisDecoding::Describe(media::Decoding::Exact));
    EXPECT_NE(AnalysisDecoding::Describe(media::Decoding::Fast), AnalysisDecoding::Describe(media::Decoding::Exact));
}

} // namespace
