#include <gtest/gtest.h>

#include "Pipeline/StillRuns.h"

namespace {

using namespace Kerfix;

hubkit::classref::InterfaceRef<IActionData> Curve(const std::vector<float>& values)
{
    auto curve = CreateActionData(0);
    for (float v : values) curve->Append(v);
    return curve;
}

// `still` frames of 0 between moving frames of 10.
std::vector<float> Pattern(std::int64_t movingBefore, std::int64_t still, std::int64_t movingAfter)
{
    std::vector<float> values(static_cast<std::size_t>(movingBefore), 10.0f);
    values.insert(values.end(), static_cast<std::size_t>(still), 0.0f);
    values.insert(values.end(), static_cast<std::size_t>(movingAfter), 10.0f);
    return values;
}

TEST(StillRuns, RunsAtLeastTheMinimumAreFoundAndTheLastMustBeLonger)
{
    struct Case {
        std::vector<float> values;
        std::int64_t minFrames;
        FrameRangeList runs;
    } cases[] = {
        {Pattern(10, 8, 10), 8, {{10, 8}}},  // exactly the minimum, ending before the last frame
        {Pattern(10, 8, 10), 9, {}},
        {Pattern(10, 8, 0), 8, {}},          // reaching the last frame: must be longer
        {Pattern(10, 9, 0), 8, {{10, 9}}},
        {Pattern(0, 6, 10), 6, {{0, 6}}},    // from the first frame
        {Pattern(10, 0, 10), 1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FindStillRuns(Curve(c.values), c.minFrames), c.runs);
}

TEST(StillRuns, TheMedianIgnoresSingleFrameBlipsAndSeesThreshold)
{
    std::vector<float> values = Pattern(5, 20, 5);
    values[12] = 50.0f;  // one blip inside the still stretch
    values[15] = 1.49f;  // below 1.5 is still
    EXPECT_EQ(FindStillRuns(Curve(values), 10), (FrameRangeList{{5, 20}}));
    std::vector<float> atThreshold(30, 1.5f); // 1.5 itself is not still
    EXPECT_EQ(FindStillRuns(Curve(atThreshold), 1), FrameRangeList{});
}

} // namespace
