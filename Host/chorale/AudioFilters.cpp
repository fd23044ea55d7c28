// The audio filters of a generator. For the reference host's track mix generator they are
// what it renders from, read from the tracks once: set up before the first render and
// released after the last. Generators of other kinds have none.
#include <chorale.h>

#include "TrackMixGenerator.h"

namespace chorale {

void InitializeAudioFilters(InterfaceRef<IAudioGenerator>& generator)
{
    const InterfaceRef<TrackMixGenerator> mix = hubkit::classref::QueryInterfaceRef<TrackMixGenerator>(generator);
    if (mix) mix->InitializeFilters();
}

void ShutdownAudioFilters(InterfaceRef<IAudioGenerator>& generator)
{
    const InterfaceRef<TrackMixGenerator> mix = hubkit::classref::QueryInterfaceRef<TrackMixGenerator>(generator);
    if (mix) mix->ShutdownFilters();
}

} // namespace chorale
