// Media and runs of the kerfix program for the tests of its outputs: clips made by FFmpeg's
// own generators, frames counted by its own probe.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Support/CommandRunner.h"

namespace KerfixTest {

struct TestClip {
    std::string rate = "25"; // as ffmpeg takes it: 25, 30000/1001
    double seconds = 3.0;
    int width = 320;
    int height = 180;
    bool audio = true;
    bool video = true;                   // false: sound only
    std::string pixelFormat = "yuv420p"; // odd sizes need yuv444p
    bool variableRate = false;           // the last third at 10 frames a second
    std::string timecode{};              // of the first frame, as ffmpeg's -timecode takes it
    // Each frame's number burnt in as kCounterBits blocks along the bottom rows (white: the
    // bit is set), so that every frame differs from every other, the held ones too.
    bool frameCounter = false;
    std::vector<std::string> options = {}; // more ffmpeg output options: tags, fields, colour
};

// A moving test pattern with a held (still) third in the middle, and bursts of tone.
// Raises std::runtime_error when FFmpeg fails.
void MakeTestClip(const std::string& path, const TestClip& clip);

// Decoded video frames of a file; -1 when it cannot be read.
std::int64_t CountVideoFrames(const std::string& path);

// Every frame of a file, as decoded (none made up or dropped for a steady rate), as a 32 × 18
// grey picture.
std::vector<std::vector<std::uint8_t>> Thumbnails(const std::string& path);
// The mean absolute difference of two thumbnails' levels.
double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

constexpr int kCounterBits = 16;
constexpr int kCounterRows = 6;

// Every frame of a file, as decoded: the mean level (0 to 255) of each block of a burnt-in
// frame counter (TestClip::frameCounter), lowest bit first.
std::vector<std::vector<double>> CounterLevels(const std::string& path);
// The number the levels of one frame read, each block white or black by its nearer level.
std::int64_t CounterValue(const std::vector<double>& levels);
// The level a counter's block decodes to for `bit` of `value`.
double CounterLevel(std::int64_t value, int bit);

// The first audio stream of a file, mixed to one channel at 48 kHz.
std::vector<float> MonoSamples(const std::string& path);

// Runs the kerfix program with `arguments`.
CommandResult RunKerfix(std::vector<std::string> arguments);

// The names in `folder`.
std::set<std::string> Entries(const TemporaryFolder& folder);

// Where `program` is on PATH, if it is.
std::optional<std::string> FindProgram(const std::string& program);

} // namespace KerfixTest
