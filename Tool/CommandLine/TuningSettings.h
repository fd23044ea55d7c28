// The tuning keys that `kerfix carve --set KEY=VALUE` accepts, checked before anything runs
// and then written to the host's configuration database, where the module reads them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tessera.h>

namespace KerfixTool {

class TuningSettingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class TuningSettings {
public:
    // Checks one KEY=VALUE. The key must be a known tuning key (the "Vel.Fitspan." prefix may
    // be left out) and its value of the key's kind and range. Raises TuningSettingError
    // saying what is wrong and what is allowed.
    void Add(std::string_view assignment);
    // Writes the checked values to the configuration database; "off" removes its key. Unless
    // given, MaxSyncOffset is set to `defaultSyncOffset` seconds, or left out without one.
    void Apply(std::optional<double> defaultSyncOffset) const;
    // One line per key: name, kind, range and meaning; for --help.
    static std::string Describe();

private:
    std::vector<std::pair<std::string, std::string>> values;
};

} // namespace KerfixTool
