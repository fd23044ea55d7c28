// "vuya" frames with chosen luma, for feeding analyzers directly or through a fake renderer.
#pragma once

#include <cstdint>
#include <functional>

#include <plinth.h>

namespace KerfixTest {

using LumaAt = std::function<std::uint8_t(std::int32_t x, std::int32_t y)>;

// A width × height frame whose pixel (x, y) has luma `luma(x, y)`, chroma 128 and alpha 255.
// `rowStride` 0 takes the host's padded rows.
hubkit::classref::InterfaceRef<plinth::IVideoFrame> MakeLumaFrame(std::int32_t width, std::int32_t height,
                                                                  const LumaAt& luma, std::int32_t rowStride = 0);
// The same with one luma level everywhere.
hubkit::classref::InterfaceRef<plinth::IVideoFrame> MakeLevelFrame(std::int32_t width, std::int32_t height,
                                                                   std::uint8_t level, std::int32_t rowStride = 0);

} // namespace KerfixTest
