// Puts one render frame object in place of the host's render frame class for a scope: every
// instance made of luxel::kRenderFrameClassID is that object. The host's class is registered
// again at the end.
#pragma once

#include <luxel.h>

namespace KerfixTest {

class ScopedRenderFrameClass {
public:
    explicit ScopedRenderFrameClass(hubkit::classref::InterfaceRef<luxel::IRenderFrame> frame);
    ~ScopedRenderFrameClass();
    ScopedRenderFrameClass(const ScopedRenderFrameClass&) = delete;
    ScopedRenderFrameClass& operator=(const ScopedRenderFrameClass&) = delete;
};

} // namespace KerfixTest
