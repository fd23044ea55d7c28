// Ctrl-C at random moments of `kerfix carve`, from its start to a little past its end:
// each run either stops as cancelled and leaves no file at all, or finishes with the whole
// output. KERFIX_STRESS_INTERRUPTS sets how many runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

#include "TestClips.h"

namespace {

using namespace KerfixTest;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kInputFrames = 75; // 3 s at 25 frames per second
constexpr std::int64_t kTargetFrames = 68;

std::int64_t InterruptCount()
{
    const char* text = std::getenv("KERFIX_STRESS_INTERRUPTS");
    return text && *text ? std::atoll(text) : 6;
}

std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KerfixToolStress, InterruptAtAnyMomentLeavesNothingOrTheWholeOutput)
{
    TemporaryFolder folder;
    const std::string input = folder.File("in.mp4"), output = folder.File("out.mp4");
    MakeTestClip(input, TestClip{"25", 3.0, 320, 180, true});
    const std::vector<std::string> carve{KERFIX_TOOL_PATH, "carve", input,  "--to",
                                         std::to_string(kTargetFrames) + "f", "-o", output, "--quiet"};

    // An uninterrupted run gives the span over which the interrupts are spread.
    const Clock::time_point started = Clock::now();
    const CommandResult whole = RunCommand(carve);
    const auto runLength = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::filesystem::remove(output);

    std::mt19937_64 random(77031);
    std::uniform_int_distribution<std::int64_t> moment(0, runLength.count() * 11 / 10);
    int cancelled = 0;
    const std::int64_t count = InterruptCount();
    for (std::int64_t i = 0; i < count; ++i) {
        const std::chrono::milliseconds after(moment(random));
        const CommandResult result = RunCommand(carve, after);
        SCOPED_TRACE("run " + std::to_string(i) + ", interrupted after " + std::to_string(after.count()) + " ms");
        if (result.exitCode == 130) {
            // Cancelled, or ended by the signal before the program could watch for it.
            ++cancelled;
            EXPECT_TRUE(result.err.empty() || result.err.find("cancelled") != std::string::npos) << result.err;
            EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"in.mp4"});
        } else {
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(FileNames(folder.Path()), (std::vector<std::string>{"in.mp4", "out.mp4"}));
            EXPECT_EQ(CountVideoFrames(output), kTargetFrames);
            std::filesystem::remove(output);
        }
    }
    std::cout << count << " interrupts over " << runLength.count() << " ms runs: " << cancelled << " cancelled\n";
}

} // namespace
