// Sets (or removes) one entry of the host configuration for the life of the object and puts
// the entry back as it was afterwards, so no test leaves settings behind for the next.
#pragma once

#include <optional>
#include <string>

namespace KerfixTest {

class ScopedSetting {
public:
    // `value` nullopt: the key is absent while the object lives.
    ScopedSetting(std::string key, const std::optional<std::string>& value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    std::string key;
    std::optional<std::string> previous;
};

} // namespace KerfixTest
