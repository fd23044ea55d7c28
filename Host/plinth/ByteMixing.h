// The mix of a dissolve, byte by byte: the same for packed pixels and for each plane of a
// planar picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plinth {

// destination[i] becomes destination[i] + (source[i] − destination[i]) × mix, rounded by adding
// a half and truncating, in 32-bit float; `mix` in [0, 1].
void MixBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t count, float mix);

} // namespace plinth
