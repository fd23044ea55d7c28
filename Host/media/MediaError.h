// The error raised by media input and output: what went wrong, with which file, and what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace media {

class MediaError : public std::runtime_error {
public:
    enum class Kind {
        MissingFile,      // no file at the path
        NotMedia,         // the file is not in a format FFmpeg can read
        NoStreams,        // neither a video nor an audio stream
        UnreadableStream, // a stream without a decoder, or whose data cannot be decoded
        CannotWrite,      // the output cannot be made or written
    };

    // `what()` is the whole message: "<path>: <problem>. <advice>"
    MediaError(Kind kind, std::string path, const std::string& problem, const std::string& advice);

    Kind GetKind() const noexcept { return kind; }
    const std::string& GetPath() const noexcept { return path; }

    // The same error said of another path: the name a user gave for a file written under a
    // temporary name.
    MediaError ForPath(std::string otherPath) const;

    // FFmpeg's text for one of its error codes.
    static std::string DescribeFfmpegError(int code);

private:
    Kind kind;
    std::string path;
    std::string problem;
    std::string advice;
};

} // namespace media
