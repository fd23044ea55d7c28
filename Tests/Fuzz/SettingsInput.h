// The input of the targets that fuzz the module's configuration reads: lines "KEY=VALUE" up to
// a line "--", each written to the host configuration as "Vel.Fitspan.KEY" (the value taken
// byte for byte), then the payload, which the target turns into the curve or the audio it runs
// on. Without a "--" line everything is settings and the payload is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace KerfixFuzz {

class SettingsInput {
public:
    // Empties the configuration, then writes the settings of `data`.
    SettingsInput(const std::uint8_t* data, std::size_t size);
    // Empties the configuration again, so that no run sees the settings of the one before.
    ~SettingsInput();
    SettingsInput(const SettingsInput&) = delete;
    SettingsInput& operator=(const SettingsInput&) = delete;

    std::span<const std::uint8_t> Payload() const { return payload; }

private:
    std::span<const std::uint8_t> payload;
};

} // namespace KerfixFuzz
