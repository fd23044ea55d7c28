// Entry points of the module, exported from its shared library.
#pragma once

#include "Kerfix/Export.h"
#include "Kerfix/IKerfix.h"

namespace Kerfix {

// The host calls these around its use of the module; they do nothing.
KERFIX_API void Initialize();
KERFIX_API void Terminate();

struct KerfixFactory {
    // A new, independent processor; empty when the object model refuses it.
    KERFIX_API static hubkit::classref::InterfaceRef<IKerfix> CreateKerfix();
};

} // namespace Kerfix
