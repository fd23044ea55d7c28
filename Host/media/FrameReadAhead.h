// Decodes a stream's frames on a background thread ahead of their reader, so that decoding
// and whatever the reader does with the frames run at the same time. The reader gets exactly
// the frames StreamDecoder::Next gives, in the same order; only where they are decoded differs.
//
// At most `aheadSamples` samples (per channel, at the stream's rate) wait decoded; when Next
// finds fewer than half of them left, a short-lived thread decodes more. No thread outlives the
// read-ahead: Discard and the destructor stop the one running after the frame it is decoding.
// Calls must not overlap (one reader); the decoder must not be used by anyone else meanwhile.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "media/FfmpegPointers.h"
#include "media/StreamDecoder.h"

namespace media {

class FrameReadAhead {
public:
    // `decoder` must outlive the read-ahead. Throws std::invalid_argument when `aheadSamples`
    // is not positive.
    FrameReadAhead(StreamDecoder& decoder, std::int64_t aheadSamples);
    FrameReadAhead(const FrameReadAhead&) = delete;
    FrameReadAhead& operator=(const FrameReadAhead&) = delete;
    ~FrameReadAhead();

    // StreamDecoder::Next. An error decoding a frame ahead is thrown by the Next that would
    // have decoded that frame; std::system_error when no thread can be started.
    bool Next(AVFrame* frame);
    // Stops decoding ahead and drops the frames that wait, so that the decoder is the caller's
    // until the next Next (to seek it, say).
    void Discard();

private:
    void DecodeAhead();
    // Starts a thread decoding ahead unless one is running or enough frames wait; with
    // `mutex` held.
    void Refill();
    void Stop();

    StreamDecoder& decoder;
    const std::int64_t aheadSamples;
    std::mutex mutex;
    std::condition_variable decoded;
    std::deque<FramePtr> frames;
    // Emptied frames, reused by the decoding thread.
    std::vector<FramePtr> spare;
    std::int64_t queuedSamples = 0;
    // The stream has ended after the queued frames.
    bool ended = false;
    // What stopped decoding after the queued frames, for the reader to throw.
    std::exception_ptr failure;
    bool running = false;
    bool stopping = false;
    std::thread worker;
};

} // namespace media
