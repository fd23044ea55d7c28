// An edited sequence as the interchange formats see it: tracks of clips that reference media
// files by path, with source in-points, and dissolves at the cuts between clips. Times are
// exact ticks from the start of the timeline (0); what lies between two clips is a gap.
//
// The carved sequence comes in through SequenceCapture and goes out through the writers;
// a timeline file comes in through OtioReader and becomes a sequence through SequenceBuilder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tessera.h>

#include "tessera/Timecode.h"

namespace timeline {

enum class TrackKind { Video, Audio };

class Timeline {
public:
    // One of a file's audio streams, in the file's order.
    struct AudioStream {
        // FFmpeg's index of the stream in the file.
        std::int32_t index = -1;
        std::int32_t channelCount = 0;
    };

    // What the writers need to know of a media file.
    struct Media {
        std::string path;
        // The file's length: its longest stream.
        tessera::TickTime duration;
        bool hasVideo = false;
        std::int32_t width = 0;
        std::int32_t height = 0;
        tessera::FrameRate frameRate = tessera::FrameRate::FromFramesPerSecond(25);
        // Its pictures come at a variable rate; `frameRate` is the common one they conform to.
        bool variableFrameRate = false;
        bool hasAudio = false;
        std::int32_t sampleRate = 0;
        std::int32_t channelCount = 0;
        // Every audio stream; `sampleRate` and `channelCount` are the first one's.
        std::vector<AudioStream> audioStreams;
        std::optional<tessera::Timecode> timecode;
        // FFmpeg's name of the picture's colour matrix ("bt709", "smpte170m", ...); empty when
        // the file names none.
        std::string colorSpace;

        // Where the file's first frame lies on its timecode's clock: the time an editor gives
        // its frame 0 (0 without a timecode).
        tessera::TickTime TimecodeStart() const
        {
            return timecode ? tessera::TickTime(timecode->frame, frameRate) : tessera::TickTime();
        }

        // How many audio sources the formats that number them are told of: at least one
        // when the file has sound.
        std::size_t AudioSourceCount() const
        {
            return hasAudio ? std::max<std::size_t>(1, audioStreams.size()) : 0;
        }
        // The 1-based number, among the file's audio streams, of FFmpeg's stream `index`
        // (-1: the first).
        std::size_t AudioSourceNumber(std::int32_t index) const;
        // The 1-based numbers of source `number`'s channels, counted across every audio
        // stream of the file in order.
        std::pair<std::int32_t, std::int32_t> AudioChannelsOf(std::size_t number) const;
    };

    struct Clip {
        tessera::TickTime start;
        tessera::TickTime duration;
        // Where in the media the clip starts; the media's first frame is 0.
        tessera::TickTime sourceIn;
        std::string path;
        // The file's stream the clip plays (FFmpeg's index), or -1 for the file's first of
        // the track's kind.
        std::int32_t stream = -1;
        std::string name;
        // Clips of one link group share a number (a video clip and the audio clips that play
        // with it); -1 when the clip is linked to none.
        std::int32_t link = -1;

        tessera::TickTime End() const { return start + duration; }
    };

    // A dissolve across the cut where one clip ends and the next begins. It covers
    // [cut - before, cut + after) of the track: the incoming clip is read `before` ahead of
    // its head, the outgoing one `after` past its tail.
    struct Transition {
        tessera::TickTime cut;
        tessera::TickTime before;
        tessera::TickTime after;

        tessera::TickTime Duration() const { return before + after; }
    };

    struct Track {
        TrackKind kind = TrackKind::Video;
        std::string name;
        // Position among the tracks of its kind (the sequence's track index).
        std::uint32_t groupIndex = 0;
        // In time order, never overlapping.
        std::vector<Clip> clips;
        // In time order, each at a cut between two clips that meet.
        std::vector<Transition> transitions;

        tessera::TickTime End() const;
    };

    // A note for the editor at a time of the timeline: each cut of a carve, for review.
    struct Marker {
        tessera::TickTime time;
        std::string name;
        std::string comment;
    };

    std::string name;
    tessera::FrameRate frameRate = tessera::FrameRate::FromFramesPerSecond(25);
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    tessera::FrameRate sampleRate = tessera::FrameRate::FromFramesPerSecond(48000);
    std::uint32_t channelCount = 2;
    std::vector<Track> tracks;
    // Every file a clip references, by path.
    std::map<std::string, Media> media;
    // In time order; written by the formats that hold markers (OTIO, FCPXML, xmeml).
    std::vector<Marker> markers;
    // The timecode the timeline's first frame reads, on its own frame grid, when it has one.
    std::optional<tessera::Timecode> startTimecode;

    // The picture size a format is told: the timeline's, or 1280 × 720 for one without
    // video (formats that count in frames need a size all the same).
    std::int32_t DeclaredWidth() const noexcept { return width > 0 && height > 0 ? width : 1280; }
    std::int32_t DeclaredHeight() const noexcept { return width > 0 && height > 0 ? height : 720; }

    // The end of the longest track.
    tessera::TickTime End() const;
    const Media& MediaOf(const Clip& clip) const;
    std::size_t CountClips(TrackKind kind) const;
    std::size_t CountTransitions(TrackKind kind) const;

    // A copy with every time on the video frame grid, for the formats that count in frames:
    // clip edges and each clip's offset into its media (in-point - start) are rounded to the
    // nearest frame, clips left without a frame are dropped, neighbours that became one
    // continuous stretch of a file are joined (so that a run of audio cuts a few milliseconds
    // apart becomes one frame-accurate cut wherever their sum crosses a frame), and
    // each transition becomes an even number of frames (at least two) centred on its cut.
    Timeline OnFrameGrid() const;

    // Keeps every transition within each clip beside it, and within half of it where the
    // transition at the clip's other end would overlap it, so that no two overlap; and
    // within the media the clips can read past their ends (where the file is known), and
    // drops those left with nothing. Each half is a whole number of its track's units (video
    // frames, audio samples); with `wholeFrames`, both halves are the same whole number of
    // video frames.
    void FitTransitions(bool wholeFrames);

    // Ends every track at `end` at the latest: clips after it go, one across it is shortened,
    // and the transitions are fitted again.
    void TrimTo(const tessera::TickTime& end);

    // Links each video clip with the audio clip of each audio track that plays the same file
    // with it: the two overlap more than either overlaps any other clip of the other's kind.
    void LinkClips();
};

} // namespace timeline
