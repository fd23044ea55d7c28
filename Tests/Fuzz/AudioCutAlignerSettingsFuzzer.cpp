// The audio cut aligner's configuration reads (EditChunkSize, EditChunkTolerance,
// AudioChunkMargin, MinTransitionTime, MaxTransitionTime), each with whatever text a host may
// hold, aligning cut points made from the payload over audio made from it:
//   byte 0   bit 0 inserting, bit 1 transition cuts, bits 2-3 the sample rate, bit 4 stereo
//   byte 1   the number of cut points, 1 to 8
//   then     one byte per cut point: its distance from the one before, 3 to 18 frames of 25 fps
//   the rest the loudness of the noise, one byte per 40 ms, repeated (none: even noise)
// Whatever the settings, the aligned cuts are sorted, inside the span, of the right kind, with
// a positive duration and a transition never negative, and no two overlap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Audio/IAudioCutAligner.h"
#include "Require.h"
#include "SettingsInput.h"

namespace {

using KerfixFuzz::Require;
using tessera::FrameRate;
using tessera::TickTime;

const FrameRate kAnalysisRate = FrameRate::FromFramesPerSecond(25);
const FrameRate kSampleRates[] = {FrameRate::FromFramesPerSecond(48000), FrameRate::FromFramesPerSecond(44100),
                                  FrameRate::FromFramesPerSecond(16000), FrameRate::FromFramesPerSecond(8000)};

// White noise in [-1, 1) that depends only on the sample frame and the channel.
float Noise(std::int64_t frame, std::uint64_t channel)
{
    std::uint64_t x = static_cast<std::uint64_t>(frame) * 0x9E3779B97F4A7C15ull + channel * 0xD1B54A32D192ED03ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<float>(x >> 40) / 8388608.0f - 1.0f;
}

// `duration` of noise from `start`, its loudness changing every 40 ms as `loudness` says.
void RenderNoise(const std::vector<std::uint8_t>& loudness, const FrameRate& sampleRate, const TickTime& start,
                 const TickTime& duration, sonika::AudioBuffer& buffer)
{
    const std::int64_t segmentFrames = TickTime::FromSeconds(0.04).GetTicks() / sampleRate.GetTicksPerFrame();
    const std::int64_t first = start.ToFrame64(sampleRate);
    buffer.SetNumSampleFrames(static_cast<std::uint32_t>(duration.GetTicks() / sampleRate.GetTicksPerFrame()));
    for (std::uint64_t channel = 0; channel < buffer.GetNumChannels(); ++channel) {
        float* samples = buffer.GetChannelData(channel);
        for (std::uint32_t i = 0; i < buffer.GetNumSampleFrames(); ++i) {
            const std::int64_t n = first + i;
            const std::size_t segment = static_cast<std::size_t>(n / segmentFrames);
            const float level = loudness.empty() ? 0.5f : static_cast<float>(loudness[segment % loudness.size()]) / 255.0f;
            samples[i] = level * Noise(n, channel);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const KerfixFuzz::SettingsInput input(data, size);
    auto payload = input.Payload();
    if (payload.size() < 2) return 0;
    const bool inserting = payload[0] & 1;
    const bool transitions = payload[0] & 2;
    const FrameRate sampleRate = kSampleRates[(payload[0] >> 2) & 3];
    const std::uint64_t channels = (payload[0] & 16) ? 2 : 1;
    const std::size_t cutCount = 1 + payload[1] % 8;
    payload = payload.subspan(2);

    const Kerfix::SharedCutList cuts = Kerfix::MakeCutList();
    std::int64_t frame = 0;
    for (std::size_t i = 0; i < cutCount; ++i) {
        frame += 3 + (i < payload.size() ? payload[i] % 16 : 0);
        Kerfix::CutPoint cut;
        cut.kind = inserting ? (transitions ? Kerfix::InsertWithTransition : Kerfix::Insert)
                             : (transitions ? Kerfix::RemoveWithTransition : Kerfix::Remove);
        cut.index = frame;
        cut.time = TickTime(frame, kAnalysisRate);
        cut.duration = TickTime(1, kAnalysisRate);
        cuts->push_back(cut);
    }
    payload = payload.subspan(std::min(cutCount, payload.size()));
    const std::vector<std::uint8_t> loudness(payload.begin(), payload.end());
    const TickTime spanStart;
    const TickTime spanEnd(frame + 25, kAnalysisRate);

    const Kerfix::AudioRenderFunction render = [&](const TickTime& start, const TickTime& duration,
                                                   sonika::AudioBuffer& buffer) {
        RenderNoise(loudness, sampleRate, start, duration, buffer);
    };
    const auto aligner = Kerfix::CreateAudioCutAligner(sampleRate, channels);
    const Kerfix::SharedCutList aligned = Kerfix::MakeCutList();
    aligner->AlignCuts(cuts, render, spanStart, spanEnd, aligned);

    TickTime previousEnd = spanStart;
    for (const Kerfix::CutPoint& cut : *aligned) {
        Require(cut.duration > TickTime(), "an aligned cut has a positive duration");
        Require(cut.transitionDuration >= TickTime(), "a transition is never negative");
        Require(Kerfix::IsInsertion(cut.kind) == inserting, "the cut kind follows the change");
        // The stretch of source audio the chunk takes up, as the aligner keeps it.
        const TickTime from = inserting ? cut.time : cut.time - cut.duration;
        Require(from >= previousEnd, "aligned cuts are sorted and do not overlap");
        Require(from >= spanStart && from + cut.duration <= spanEnd, "an aligned cut lies inside the span");
        previousEnd = from + cut.duration;
    }
    return 0;
}
