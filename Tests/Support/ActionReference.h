// The action measure written out plainly from its definition, element by element, to check
// the vectorised kernels and the analyzer against.
#pragma once

#include <cstdint>
#include <vector>

namespace KerfixTest {

// T(r, c) = s + T(r − 1, c), s the running sum of |previous − current| along row r.
std::vector<float> ReferenceDifferenceTable(const std::vector<std::uint8_t>& previous,
                                            const std::vector<std::uint8_t>& current, std::uint32_t width,
                                            std::uint32_t height);

// The action of `current` against `previous` for 5 divisions and margins of 5 %.
float ReferenceAction(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current,
                      std::uint32_t width, std::uint32_t height);

} // namespace KerfixTest
