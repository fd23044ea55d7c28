// The --set checks. Every text is accepted or raises TuningSettingError; an accepted value
// reaches the configuration under the key's full name, unchanged.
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
    KerfixFuzz::Require(database.GetEntry(key) == assignment.substr(name.size() + 1),
                        "an accepted value is written as given");
    database.Clear();
    return 0;
}
