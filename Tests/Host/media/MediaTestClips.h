// Small media files made for the media tests: by FFmpeg's command-line program from its
// generated sources, or by our own writer, in a temporary folder removed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/IPicture.h"

namespace MediaTest {

class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    std::string File(const std::string& name) const;

private:
    std::string path;
};

// Runs `ffmpeg -y <arguments>` quietly; true when it succeeded.
bool RunFfmpeg(const std::string& arguments);
// The file `name` made by `ffmpeg <arguments> <file>`, once per test run, in a folder removed
// at exit; empty when ffmpeg failed.
std::string FfmpegClip(const std::string& name, const std::string& arguments);

// Frames carry their index in binary: a 5 × 2 grid of cells, bit b (b = column + 5 × row)
// white (Y 235) when set, black (Y 16) when not; U = V = 128.
inline constexpr int kIndexBits = 10;
// The filter that draws it on FFmpeg's frame number N, for a -vf chain.
std::string IndexFilter();
// The same frame as V, U, Y, A pixels.
std::vector<std::uint8_t> IndexFrameVUYA(int index, int width, int height);
// The index read back from V, U, Y, A pixels, or -1 when a cell is neither black nor white.
int ReadIndex(const std::uint8_t* pixels, int width, int height, int rowStride);

// The picture packed at `width` × `height`, rows without padding.
std::vector<std::uint8_t> Pack(const media::IPicture& picture, int width, int height);

// `count` samples of a sine of `frequency` Hz and `amplitude` at `sampleRate` (phase 0 at
// sample 0), from sample `first` on.
std::vector<float> Sine(double frequency, double amplitude, int sampleRate, double first, std::size_t count);
// Frequency from the rising zero crossings of `samples` at `sampleRate`.
double MeasureFrequency(const std::vector<float>& samples, int sampleRate);
float Peak(const std::vector<float>& samples);

} // namespace MediaTest
