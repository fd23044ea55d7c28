// Timeline files through the OpenTimelineIO reader: the input is written as a .otio file in a
// folder that also holds two small media files, "av.mp4" (picture and sound) and "sound.wav",
// for its clips to reference. Every file gives a timeline or raises TimelineError, and a
// timeline has tracks whose clips are in time order, last some time and never overlap, with
// dissolves in time order at cuts where two clips meet, none overlapping the next.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Require.h"
#include "ScratchFolder.h"
#include "media/MediaLog.h"
#include "timeline/OtioReader.h"
#include "timeline/TimelineError.h"

namespace {

using KerfixFuzz::Require;
using tessera::TickTime;
using timeline::Timeline;

const KerfixFuzz::ScratchFolder folder("otio-fuzz");

void CheckTrack(const Timeline::Track& track)
{
    TickTime end;
    for (const Timeline::Clip& clip : track.clips) {
        Require(clip.duration > TickTime(), "a clip lasts some time");
        Require(clip.start >= end, "clips are in time order and do not overlap");
        end = clip.End();
    }
    TickTime transitionEnd;
    for (const Timeline::Transition& transition : track.transitions) {
        Require(transition.before >= TickTime() && transition.after >= TickTime(), "a dissolve's halves are not negative");
        Require(transition.cut - transition.before >= transitionEnd, "dissolves are in time order and do not overlap");
        transitionEnd = transition.cut + transition.after;
        bool atCut = false;
        for (std::size_t i = 1; i < track.clips.size(); ++i)
            atCut = atCut || (track.clips[i - 1].End() == transition.cut && track.clips[i].start == transition.cut);
        Require(atCut, "a dissolve lies at a cut where two clips meet");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    media::MediaLog::SetLevel(media::MediaLog::Level::Quiet);
    const std::filesystem::path media = KERFIX_FUZZ_MEDIA_DIR;
    folder.Copy(media / "h264-aac.mp4", "av.mp4");
    folder.Copy(media / "pcm.wav", "sound.wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Timeline read;
    try {
        read = timeline::OtioReader::Read(folder.Write("edit.otio", data, size));
    } catch (const timeline::TimelineError&) {
        return 0;
    }
    Require(!read.tracks.empty(), "a timeline has tracks");
    for (const Timeline::Track& track : read.tracks) CheckTrack(track);
    return 0;
}
