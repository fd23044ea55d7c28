// Start-up of the reference host's video renderer library.
#pragma once

#include <cstdint>

#include <luxel.h>

namespace luxel {

// Class id of the video transition factory (IVideoTransitionFactory).
extern const hubkit::utility::Guid kVideoTransitionFactoryClassID;

// Registers the render frame and the video transition factory with the class registry. The
// host calls it at start-up; calling it again registers them anew, which also restores them
// after a test put a class of its own in their place.
void RegisterClasses();

// The number of render threads of each render frame that starts rendering from now on;
// 0 (the default) means a quarter of the processors this process may run on, at least 2.
void SetRenderThreadCount(std::uint32_t count);
// The number in force, at least 1.
std::uint32_t GetRenderThreadCount();

} // namespace luxel
