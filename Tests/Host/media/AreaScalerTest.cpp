#include "media/AreaScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr std::uint8_t kMarker = 0xA5;

struct Size {
    std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};

std::ostream& operator<<(std::ostream& out, const Size& s)
{
    return out << s.sourceWidth << "x" << s.sourceHeight << " to " << s.targetWidth << "x" << s.targetHeight;
}

// Ratios 1, 2, 2.5, 3, 3.75 and up to the largest, each side on its own; widths odd and off the
// vector loops' eight samples, heights off the eight rows done together.
const Size kSizes[] = {
    {1280, 720, 512, 288}, {1024, 576, 512, 288}, {1920, 1080, 512, 288}, {33, 9, 33, 9},
    {69, 45, 23, 18},      {95, 38, 38, 19},      {150, 71, 40, 71},      {17, 100, 17, 7},
    {500, 300, 32, 19},    {16, 16, 1, 1},        {7, 3, 5, 2},
};

// How much of source sample j the target sample i covers, in source samples, along one side.
double Overlap(int i, int j, int sourceSize, int targetSize)
{
    const double ratio = double(sourceSize) / targetSize;
    return std::max(0.0, std::min((i + 1) * ratio, j + 1.0) - std::max(i * ratio, double(j)));
}

// The mean of the source area under target sample (x, y), in double precision.
double AreaMean(const std::vector<std::uint8_t>& source, int stride, const Size& s, int x, int y)
{
    const double rx = double(s.sourceWidth) / s.targetWidth, ry = double(s.sourceHeight) / s.targetHeight;
    double sum = 0;
    for (int row = int(std::floor(y * ry)); row < std::min(s.sourceHeight, int(std::ceil((y + 1) * ry))); ++row)
        for (int column = int(std::floor(x * rx)); column < std::min(s.sourceWidth, int(std::ceil((x + 1) * rx)));
             ++column)
            sum += source[std::size_t(row) * stride + column] * Overlap(y, row, s.sourceHeight, s.targetHeight) *
                   Overlap(x, column, s.sourceWidth, s.targetWidth);
    return sum / (rx * ry);
}

// Scales `source` (rows `sourceWidth + 3` apart) into rows padded with the marker.
std::vector<std::uint8_t> Scale(const std::vector<std::uint8_t>& source, const Size& s, int targetStride)
{
    std::vector<std::uint8_t> target(std::size_t(targetStride) * s.targetHeight, kMarker);
    media::AreaScaler scaler(s.sourceWidth, s.sourceHeight, s.targetWidth, s.targetHeight);
    scaler.Scale(source.data(), s.sourceWidth + 3, target.data(), targetStride);
    return target;
}

class AreaScalerSizes : public ::testing::TestWithParam<Size> {};

// Noise, and the extremes where sums would overflow: every sample within a level of the exact
// area mean, and nothing written past a row.
TEST_P(AreaScalerSizes, GivesTheAreaMeanWithinALevel)
{
    const Size& s = GetParam();
    ASSERT_TRUE(media::AreaScaler::Shrinks(s.sourceWidth, s.sourceHeight, s.targetWidth, s.targetHeight));
    const int sourceStride = s.sourceWidth + 3, targetStride = s.targetWidth + 5;
    std::mt19937 random(23);
    const auto noise = [&](int, int) { return std::uint8_t(random()); };
    const auto white = [](int, int) { return std::uint8_t(255); };
    const auto stripes = [](int x, int y) { return std::uint8_t((x + y) % 3 == 0 ? 255 : 0); };
    const std::function<std::uint8_t(int, int)> contents[] = {noise, white, stripes};
    for (const auto& content : contents) {
        std::vector<std::uint8_t> source(std::size_t(sourceStride) * s.sourceHeight, kMarker);
        for (int y = 0; y < s.sourceHeight; ++y)
            for (int x = 0; x < s.sourceWidth; ++x) source[std::size_t(y) * sourceStride + x] = content(x, y);
        const std::vector<std::uint8_t> target = Scale(source, s, targetStride);
        double worst = 0;
        for (int y = 0; y < s.targetHeight; ++y) {
            for (int x = 0; x < s.targetWidth; ++x)
                worst = std::max(worst, std::abs(target[std::size_t(y) * targetStride + x] -
                                                 AreaMean(source, sourceStride, s, x, y)));
            for (int pad = s.targetWidth; pad < targetStride; ++pad)
                ASSERT_EQ(target[std::size_t(y) * targetStride + pad], kMarker) << "row " << y;
        }
        EXPECT_LE(worst, 1.0);
    }
}

// A flat plane stays flat at its own level, to the last column and row.
TEST_P(AreaScalerSizes, KeepsAFlatLevel)
{
    const Size& s = GetParam();
    for (const std::uint8_t level : {0, 1, 16, 128, 235, 254, 255}) {
        const std::vector<std::uint8_t> source(std::size_t(s.sourceWidth + 3) * s.sourceHeight, level);
        const std::vector<std::uint8_t> target = Scale(source, s, s.targetWidth);
        EXPECT_TRUE(std::all_of(target.begin(), target.end(), [&](std::uint8_t v) { return v == level; }))
            << int(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, AreaScalerSizes, ::testing::ValuesIn(kSizes));

TEST(AreaScaler, ShrinksUpToItsLargestRatioOnly)
{
    using media::AreaScaler;
    EXPECT_TRUE(AreaScaler::Shrinks(8, 8, 8, 8));
    EXPECT_TRUE(AreaScaler::Shrinks(AreaScaler::kMaxRatio, 2 * AreaScaler::kMaxRatio, 1, 2));
    EXPECT_FALSE(AreaScaler::Shrinks(AreaScaler::kMaxRatio + 1, 8, 1, 8));
    EXPECT_FALSE(AreaScaler::Shrinks(8, 2 * AreaScaler::kMaxRatio + 1, 8, 2));
    EXPECT_FALSE(AreaScaler::Shrinks(8, 8, 9, 8));
    EXPECT_FALSE(AreaScaler::Shrinks(8, 8, 8, 9));
    EXPECT_FALSE(AreaScaler::Shrinks(8, 8, 0, 4));
}

} // namespace
