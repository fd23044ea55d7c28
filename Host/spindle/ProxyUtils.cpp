#include <spindle.h>

namespace spindle {

// The reference host has no proxy media: rendering always reads the originals.
ProxyFlag ProxyUtils::GetProxyFlag()
{
    return ProxyFlag::Originals;
}

} // namespace spindle
