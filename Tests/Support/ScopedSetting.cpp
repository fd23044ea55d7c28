/*
 * Saves an entry's earlier state on construction and writes it back on destruction, with one
 * helper serving both directions.
 */
#include "ScopedSetting.h"

#include <utility>

#include <hubkit.h>

namespace KerfixTest {

namespace {
void Apply(const std::string& key, const std::optional<std::string>& value)
{
    hubkit::debug::DebugDatabase& settings = hubkit::debug::DebugDatabase::Instance();
    if (value)
        settings.SetEntry(key, *value);
    else
        settings.RemoveEntry(key);
}
} // namespace

ScopedSetting::ScopedSetting(std::string key, const std::optional<std::string>& value) : key(std::move(key))
{
    hubkit::debug::DebugDatabase& settings = hubkit::debug::DebugDatabase::Instance();
    // Must run before Apply overwrites the entry; an absent key leaves previous empty, which makes
    // the destructor remove the entry.
    if (settings.HasEntry(this->key)) previous = settings.GetEntry(this->key);
    Apply(this->key, value);
}

ScopedSetting::~ScopedSetting()
{
    Apply(key, previous);
}

} // namespace KerfixTest
