/*
 * Checks that decoding ahead does not change the frames a caller gets. A FrameReadAhead over one
 * decoder is pulled in step with a second, plain decoder on the same clip, and each pair of frames
 * is compared in timing, format and sample bytes. Both decoders are reopened and sought together
 * before every run, and the whole comparison is repeated for several depths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "MediaTestClips.h"
#include "media/FrameReadAhead.h"
#include "media/InputFile.h"
#include "media/StreamDecoder.h"

namespace {

using media::FrameReadAhead;

// Whether two decoded audio frames hold the same samples at the same time.
::testing::AssertionResult SameFrame(const AVFrame& expected, const AVFrame& got)
{
    // These must agree before any samples are read: the sizes and plane count below come from the
    // expected frame alone, and a shorter frame would be read past its end.
    if (expected.nb_samples != got.nb_samples || expected.best_effort_timestamp != got.best_effort_timestamp ||
        expected.format != got.format || expected.ch_layout.nb_channels != got.ch_layout.nb_channels)
        return ::testing::AssertionFailure() << "frame at " << got.best_effort_timestamp << " with " << got.nb_samples
                                             << " samples, not at " << expected.best_effort_timestamp << " with "
                                             << expected.nb_samples;
    // An alignment of 1 leaves out padding, so the size divides evenly among the planes: 1024
    // stereo samples in planar float are 8192 bytes, 4096 in each plane.
    const int bytes = av_samples_get_buffer_size(nullptr, expected.ch_layout.nb_channels, expected.nb_samples,
                                                 AVSampleFormat(expected.format), 1);
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(expected.format));
    const int planes = planar ? expected.ch_layout.nb_channels : 1;
    // extended_data reaches the planes of every channel, even where there are more channels than
    // the fixed data array holds.
    for (int p = 0; p < planes; ++p)
        if (std::memcmp(expected.extended_data[p], got.extended_data[p], std::size_t(bytes / planes)) != 0)
            return ::testing::AssertionFailure() << "other samples in plane " << p << " of the frame at "
                                                 << got.best_effort_timestamp;
    return ::testing::AssertionSuccess();
}

// From a run of one frame at a time to more than the whole stream at once.
class FrameReadAheadDepth : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(FrameReadAheadDepth, GivesTheDecodersFramesThroughSeeks)
{
    const std::string path =
        MediaTest::FfmpegClip("sine_48000_mono.m4a", "-f lavfi -i sine=f=440:r=48000:d=3 -c:a aac");
    ASSERT_FALSE(path.empty());
    media::InputFile plainFile(path), aheadFile(path);
    const std::int32_t stream = plainFile.FindAudioStreams().front();
    media::StreamDecoder plain(plainFile, stream), decoder(aheadFile, stream);
    FrameReadAhead ahead(decoder, GetParam());
    const media::FramePtr expected = media::AllocateFrame(), got = media::AllocateFrame();
    // Each seek comes while frames wait decoded ahead, or after the stream has ended; both
    // codecs open afresh, as what AAC's carries over a flush depends on how far it decoded.
    const struct {
        std::int64_t timestamp;
        // The clip is 144000 samples, about 141 AAC frames of 1024, so a run of 400 goes on to the
        // end of the stream.
        int frames;
    } runs[] = {{0, 20}, {100000, 5}, {2000, 400}, {-5000, 3}, {60000, 400}};
    for (const auto& run : runs) {
        // The seek below goes to the decoder directly, so frames still waiting from the last run
        // would otherwise be given as the first ones after it.
        ahead.Discard();
        for (media::StreamDecoder* each : {&plain, &decoder}) {
            each->Reopen();
            each->Seek(run.timestamp);
        }
        for (int n = 0; n < run.frames; ++n) {
            const bool more = plain.Next(expected.get());
            // Compared before the loop can end, so both sides must run out at the same frame.
            ASSERT_EQ(ahead.Next(got.get()), more) << "frame " << n << " after a seek to " << run.timestamp;
            if (!more) break;
            ASSERT_TRUE(SameFrame(*expected, *got)) << "frame " << n << " after a seek to " << run.timestamp;
            av_frame_unref(expected.get());
            av_frame_unref(got.get());
        }
    }
}

// Depths in samples: 1 is less than one AAC frame, 48000 is a second, and 1 << 30 is far beyond
// the clip's 144000.
INSTANTIATE_TEST_SUITE_P(Samples, FrameReadAheadDepth, ::testing::Values(1, 1024, 48000, 1 << 30));

TEST(FrameReadAhead, RefusesToDecodeNothingAhead)
{
    const std::string path =
        MediaTest::FfmpegClip("sine_48000_mono.m4a", "-f lavfi -i sine=f=440:r=48000:d=3 -c:a aac");
    ASSERT_FALSE(path.empty());
    media::InputFile file(path);
    media::StreamDecoder decoder(file, file.FindAudioStreams().front());
    // The constructor itself must throw, before any frame is asked for.
    EXPECT_THROW(FrameReadAhead(decoder, 0), std::invalid_argument);
}

} // namespace
