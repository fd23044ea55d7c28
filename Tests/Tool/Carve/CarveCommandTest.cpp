// A carve run in this process, where the host's probes of a file can be counted.
#include <gtest/gtest.h>

#include <filesystem>

#include "CarveCommand.h"
#include "CommandRunner.h"
#include "TestClips.h"
#include "media/MediaProbe.h"

namespace {

using KerfixTool::CarveOptions;

TEST(CarveCommand, ReadsWhatItsInputHoldsOnceARun)
{
    KerfixTest::TemporaryFolder folder;
    const std::string input = folder.File("in.mp4");
    KerfixTest::MakeTestClip(input, KerfixTest::TestClip{.seconds = 2.0});
    CarveOptions base;
    base.input = input;
    base.to = "-10%";
    base.noCache = true;
    base.progress = KerfixTool::ProgressDisplay::Style::None;
    // A render with every check of the output and the report's pictures of the input, and a
    // dry run with the editor's outputs.
    CarveOptions rendered = base;
    rendered.output = folder.File("out.mkv");
    rendered.editor.report = folder.File("report.html");
    CarveOptions dryRun = base;
    dryRun.dryRun = true;
    dryRun.editor.map = folder.File("map.json");
    dryRun.editor.timelines = {folder.File("cut.otio")};
    for (const CarveOptions& options : {rendered, dryRun}) {
        const std::uint64_t before = media::MediaProbe::ProbesMade();
        ASSERT_EQ(KerfixTool::CarveCommand(options).Run(), KerfixTool::kExitSuccess) << options.dryRun;
        EXPECT_EQ(media::MediaProbe::ProbesMade() - before, 1u) << options.dryRun;
    }
    EXPECT_TRUE(std::filesystem::exists(rendered.output));
    EXPECT_TRUE(std::filesystem::exists(dryRun.editor.map));
}

} // namespace
