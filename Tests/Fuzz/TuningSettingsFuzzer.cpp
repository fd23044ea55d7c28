// The --set checks. Every text is accepted or raises TuningSettingError; an accepted value
// reaches the configuration under the key's full name, unchanged, and an accepted "off" takes
// the key away.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <hubkit.h>

#include "Require.h"
#include "TuningSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view assignment(reinterpret_cast<const char*>(data), size);
    hubkit::debug::DebugDatabase& database = hubkit::debug::DebugDatabase::Instance();
    database.Clear();
    KerfixTool::TuningSettings settings;
    try {
        settings.Add(assignment);
    } catch (const KerfixTool::TuningSettingError&) {
        return 0;
    }
    settings.Apply(0.04);
    const std::string_view name = assignment.substr(0, assignment.find('='));
    const std::string key = name.starts_with("Vel.Fitspan.") ? std::string(name) : "Vel.Fitspan." + std::string(name);
    const std::string_view value = assignment.substr(name.size() + 1);
    // "off" takes the key away; every other accepted value is written as it was given.
    if (value == "off")
        KerfixFuzz::Require(!database.HasEntry(key), "an accepted off removes its key");
    else
        KerfixFuzz::Require(database.GetEntry(key) == value, "an accepted value is written as given");
    database.Clear();
    return 0;
}
