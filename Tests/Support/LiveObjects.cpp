/*
 * Passes the live count on from the host's ClassWatcher and joins its list of live type names into
 * one string.
 */
#include "LiveObjects.h"

#include <hubkit.h>

namespace KerfixTest {

std::size_t LiveObjectCount()
{
    return hubkit::classref::ClassWatcher::LiveObjectCount();
}

std::string LiveObjectNames()
{
    std::string names;
    for (const std::string& name : hubkit::classref::ClassWatcher::LiveObjectNames()) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

} // namespace KerfixTest
