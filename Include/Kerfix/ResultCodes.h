// Result codes of the module's long operations. They are compared as signed 32-bit values:
// the failure codes count as below 0, and a negative code from a host call is passed on.
#pragma once

#include <cstdint>

namespace Kerfix {

inline constexpr std::uint32_t kResultSuccess = 0;
inline constexpr std::uint32_t kResultFailure = 0xA00F0001;
inline constexpr std::uint32_t kResultCancelled = 0xA00F0007;
inline constexpr std::uint32_t kResultNotImplemented = 0xA00F000C;

inline constexpr bool IsFailure(std::uint32_t result) { return static_cast<std::int32_t>(result) < 0; }

} // namespace Kerfix
