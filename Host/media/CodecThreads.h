// How many threads FFmpeg's codecs may use: all cores (0), except under ThreadSanitizer, which
// cannot see the synchronisation inside the uninstrumented codec libraries and would report
// their own threads' work as races. The host's threads are checked there all the same.
#pragma once

namespace media {

inline constexpr int CodecThreadCount()
{
#if defined(__SANITIZE_THREAD__)
    return 1;
#else
    return 0;
#endif
}

} // namespace media
