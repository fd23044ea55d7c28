// The mix of a dissolve, byte by byte: the same for packed pixels and for each plane of a
// planar picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plinth {

// destination[i] becomes from[i] + (to[i] − from[i]) × mix, rounded by adding a half and
// truncating, in 32-bit float; `mix` in [0, 1]. `destination` may be `from`.
void MixBytes(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* destination, std::size_t count,
              float mix);

} // namespace plinth
