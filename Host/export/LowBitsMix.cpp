/*
 * Finds the FFmpeg audio sources behind the clips of a track group once, at construction, and
 * switches them to their low bits for the length of each render.
 */
#include "LowBitsMix.h"

#include <algorithm>

#include "spindle/IClipItem.h"

namespace exporting {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;

LowBitsMix::LowBitsMix(const InterfaceRef<spindle::ITrackGroup>& tracks) : mix(tracks)
{
    for (std::uint32_t t = 0; t < tracks->GetTrackCount(); ++t) {
        const InterfaceRef<spindle::IClipTrack> track = tracks->GetTrack(t);
        for (std::uint32_t i = 0; track && i < track->GetTrackItemCount(); ++i) {
            const InterfaceRef<spindle::IClipItem> clip = QueryInterfaceRef<spindle::IClipItem>(track->GetTrackItem(i));
            auto file = clip ? std::dynamic_pointer_cast<media::FfmpegAudioSource>(clip->GetAudioSource()) : nullptr;
            // A source that several clips share is listed once, so it is switched once per render.
            if (file && std::find(sources.begin(), sources.end(), file) == sources.end()) sources.push_back(file);
        }
    }
}

const float* const* LowBitsMix::Render(std::int64_t first, std::uint32_t count)
{
    // The sources read samples again however the render ends.
    struct Reading {
        const std::vector<std::shared_ptr<media::FfmpegAudioSource>>& sources;
        explicit Reading(const std::vector<std::shared_ptr<media::FfmpegAudioSource>>& sources) : sources(sources)
        {
            for (const auto& source : sources) source->ReadLowBits(true);
        }
        // Runs when the mix throws too; otherwise later renders of the same sources would go on
        // reading low bits.
        ~Reading()
        {
            for (const auto& source : sources) source->ReadLowBits(false);
        }
    } reading(sources);
    mix.Render(first, count, buffer);
    channels.resize(buffer.GetNumChannels());
    // The pointers lead into `buffer`, which the next render fills again, so they are fetched
    // after each mix.
    for (std::size_t c = 0; c < channels.size(); ++c) channels[c] = buffer.GetChannelData(c);
    return channels.data();
}

} // namespace exporting
