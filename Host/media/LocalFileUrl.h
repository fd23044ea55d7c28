// How a path is handed to FFmpeg: as a local file and nothing else. FFmpeg reads a name as a
// URL, so "take-12:30.mp4" would name a protocol and "file:x.mp4" the file x.mp4; the file
// protocol with an absolute path opens exactly the file named, and the protocol whitelist keeps
// a container from reaching out to any other (a reference to a network stream in a playlist).
#pragma once

#include <string>

struct AVDictionary;

namespace media {

class LocalFileUrl {
public:
    // "file:" and the path made absolute; its characters as they are.
    static std::string For(const std::string& path);
    // Options that let an open use the file protocol only; the caller frees them.
    static AVDictionary* OnlyFileProtocol();
};

} // namespace media
