/*
 * Registers a factory for one class ID and undoes it by registering the Luxel classes again.
 */
#include "Support/ScopedRenderFrameClass.h"

#include "luxel/Luxel.h"

namespace KerfixTest {

ScopedRenderFrameClass::ScopedRenderFrameClass(hubkit::classref::InterfaceRef<luxel::IRenderFrame> frame)
{
    // The capture by value keeps the frame referenced while the factory exists.
    hubkit::classref::RegisterClass(luxel::kRenderFrameClassID, [frame] {
        return hubkit::classref::InterfaceRef<hubkit::classref::UnknownBase>(frame);
    });
}

ScopedRenderFrameClass::~ScopedRenderFrameClass()
{
    luxel::RegisterClasses();
}

} // namespace KerfixTest
