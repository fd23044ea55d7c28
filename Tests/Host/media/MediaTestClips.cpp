/*
 * Makes the clips the media tests share and reads back what was put in them. Clips are written by
 * the ffmpeg command into temporary folders. Pictures carry their frame number as a grid of light
 * and dark cells, which IndexFilter draws in ffmpeg, IndexFrameVUYA draws in memory and ReadIndex
 * decodes. IndexFilter spells out the 5 by 2 grid in its text, so kColumns and kRows cannot change
 * without it. Sound is checked in a similar way, by generating a sine and measuring its frequency
 * and peak.
 */
#include "MediaTestClips.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "media/MediaLog.h"

namespace MediaTest {

namespace {
constexpr int kColumns = 5;
constexpr int kRows = 2;

// FFmpeg's own complaints about the deliberately damaged files would drown the test output.
class QuietFfmpeg : public ::testing::Environment {
public:
    void SetUp() override { media::MediaLog::SetLevel(media::MediaLog::Level::Quiet); }
};
// Registered during static initialisation, so it is in place before the tests run. gtest owns the
// object and deletes it.
[[maybe_unused]] ::testing::Environment* const quietFfmpeg = ::testing::AddGlobalTestEnvironment(new QuietFfmpeg);
} // namespace

TempDirectory::TempDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kerfix-media-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TempDirectory::~TempDirectory()
{
    // Taking an error code keeps remove_all from reporting failures by exception, which would end
    // the program if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string TempDirectory::File(const std::string& name) const { return path + "/" + name; }

bool RunFfmpeg(const std::string& arguments)
{
    // The shell parses this line, so callers must quote whatever it would act on, such as
    // semicolons and parentheses.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

std::string FfmpegClip(const std::string& name, const std::string& arguments)
{
    static TempDirectory folder;
    static std::mutex mutex;
    // Keyed by name alone: a second call with the same name and other arguments gets the first
    // clip. A failure is kept too, as an empty path, and is not tried again.
    static std::map<std::string, std::string> made;
    // Held while ffmpeg runs, so two threads cannot write the same clip at once.
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = made.find(name); found != made.end()) return found->second;
    const std::string path = folder.File(name);
    return made[name] = RunFfmpeg(arguments + " " + path) ? path : "";
}

std::string IndexFilter()
{
    // Each cell shows one bit of the frame number N, lowest at the top left: frame 5 lights cells
    // 0 and 2. The commas are escaped because ffmpeg would otherwise take them as the start of
    // another filter.
    return "geq=lum='if(mod(floor(N/pow(2\\,floor(X*5/W)+5*floor(Y*2/H)))\\,2)\\,235\\,16)':cb=128:cr=128";
}

std::vector<std::uint8_t> IndexFrameVUYA(int index, int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At 320x240, pixel (100, 130) is in column 500 / 320 = 1 and row 260 / 240 = 1, which
            // is bit 1 + 5 = 6.
            const int bit = x * kColumns / width + kColumns * (y * kRows / height);
            std::uint8_t* pixel = &pixels[(std::size_t(y) * width + x) * 4];
            pixel[0] = 128;
            pixel[1] = 128;
            // Luma is the third byte of a VUYA pixel; 235 and 16 are the same levels that
            // IndexFilter draws.
            pixel[2] = (index >> bit) & 1 ? 235 : 16;
            pixel[3] = 255;
        }
    }
    return pixels;
}

int ReadIndex(const std::uint8_t* pixels, int width, int height, int rowStride)
{
    int index = 0;
    for (int bit = 0; bit < kIndexBits; ++bit) {
        const int column = bit % kColumns;
        const int row = bit / kColumns;
        // The middle half of the cell, away from edges the codec and the scaler blur.
        const int x0 = (4 * column + 1) * width / (4 * kColumns), x1 = (4 * column + 3) * width / (4 * kColumns);
        const int y0 = (4 * row + 1) * height / (4 * kRows), y1 = (4 * row + 3) * height / (4 * kRows);
        long sum = 0, count = 0;
        // At least one row and column are read even when a tiny picture makes the range empty, so
        // count is never 0 in the division.
        for (int y = y0; y < std::max(y1, y0 + 1); ++y)
            for (int x = x0; x < std::max(x1, x0 + 1); ++x, ++count) sum += pixels[std::size_t(y) * rowStride + 4 * x + 2];
        const long mean = sum / count;
        // A mean from 61 to 189 is neither light nor dark, so the whole reading is given up
        // instead of returning a wrong number.
        if (mean > 60 && mean < 190) return -1;
        if (mean >= 190) index |= 1 << bit;
    }
    return index;
}

std::vector<std::uint8_t> Pack(const media::IPicture& picture, int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    picture.PackVUYA(width, height, pixels.data(), width * 4);
    return pixels;
}

std::vector<float> Sine(double frequency, double amplitude, int sampleRate, double first, std::size_t count)
{
    std::vector<float> samples(count);
    // first is a position in samples and may be fractional; a block that starts where the last one
    // ended continues its phase.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = float(amplitude * std::sin(2.0 * M_PI * frequency * (first + double(i)) / sampleRate));
    return samples;
}

double MeasureFrequency(const std::vector<float>& samples, int sampleRate)
{
    // Interpolated crossing positions, first to last, over the whole periods between them.
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Only rising crossings count, so neighbouring ones in a sine are a whole period apart. A
        // sample of exactly 0 ends one crossing and cannot begin another.
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            // The straight line between the two samples gives the crossing: from -0.2 to 0.6 it
            // lies 0.25 of a sample after the first.
            const double at = double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (firstCrossing < 0.0) firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    // Fewer than two crossings enclose no whole period, and the division below would be by zero.
    if (crossings < 2) return 0.0;
    return double(crossings - 1) * sampleRate / (lastCrossing - firstCrossing);
}

float Peak(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

} // namespace MediaTest
