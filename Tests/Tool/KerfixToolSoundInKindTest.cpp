// The kerfix program given the sound of masters: each carve, shortened and lengthened, comes
// out with the input's codec, sample format, layout, stream count and time reference or
// timecode, as long as asked, as ffprobe reads it; PCM and FLAC sound outside the crossfades is
// the source's, sample for sample, where the carve's own map sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestClips.h"

namespace {

using KerfixTest::CommandResult;
using KerfixTest::RunCommand;
using KerfixTest::RunKerfix;
using KerfixTest::TemporaryFolder;

constexpr double kSeconds = 3.0;
constexpr std::int64_t kTicksPerSecond = 254016000000;

// Tone bursts over low noise, so that every bit of a 24-bit sample is in use and the carve has
// quiet places to cut; `channel` shifts the tone so that channels (and streams) differ.
std::string Sound(int channel)
{
    return "aevalsrc=0.4*sin(2*PI*" + std::to_string(330 + 110 * channel) +
           "*t)*lt(mod(t\\,0.6)\\,0.35)+0.002*(random(" + std::to_string(channel) + ")-0.5):s=48000:d=" +
           std::to_string(kSeconds);
}

struct SoundCase {
    const char* name;
    // ffmpeg's arguments after its inputs: the sound as input 0 (and input 1, ... for more
    // streams, see `streams`), a small moving picture as the last input when `picture`.
    std::vector<std::string> encode;
    std::string extension;
    int streams = 1;
    int channelsEach = 2;
    bool picture = false;
    // Lossless sound, compared sample for sample; "s32le" or "f32le" as decoded for that.
    const char* samples = nullptr;
    // Lossy sound whose bit rate only the file's size tells.
    bool bitRateOfFile = false;
};

void PrintTo(const SoundCase& c, std::ostream* out)
{
    *out << c.name;
}

// The input made by ffmpeg from the generators.
void MakeInput(const SoundCase& c, const std::string& path)
{
    std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    for (int s = 0; s < c.streams; ++s) {
        std::string sound = Sound(s);
        if (c.channelsEach > 1) {
            std::string inputs, pads;
            for (int ch = 0; ch < c.channelsEach; ++ch) {
                inputs += Sound(s * c.channelsEach + ch) + "[c" + std::to_string(ch) + "];";
                pads += "[c" + std::to_string(ch) + "]";
            }
            sound = inputs + pads + "amerge=inputs=" + std::to_string(c.channelsEach);
        }
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", sound});
    }
    if (c.picture)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=" + std::to_string(kSeconds)});
    for (int s = 0; s < c.streams; ++s) arguments.insert(arguments.end(), {"-map", std::to_string(s) + ":a"});
    if (c.picture) arguments.insert(arguments.end(), {"-map", std::to_string(c.streams) + ":v"});
    arguments.insert(arguments.end(), c.encode.begin(), c.encode.end());
    arguments.push_back(path);
    const CommandResult made = RunCommand(arguments);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

nlohmann::json Probe(const std::string& path)
{
    const CommandResult probed = RunCommand({"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    return nlohmann::json::parse(probed.out);
}

std::vector<nlohmann::json> AudioStreams(const nlohmann::json& probed)
{
    std::vector<nlohmann::json> audio;
    for (const nlohmann::json& stream : probed["streams"])
        if (stream["codec_type"] == "audio") audio.push_back(stream);
    return audio;
}

// The "timecode" and "time_reference" tags of the file and its streams, the first found of each.
std::string Tag(const nlohmann::json& probed, const std::string& key)
{
    if (probed["format"].contains("tags") && probed["format"]["tags"].contains(key))
        return probed["format"]["tags"][key];
    for (const nlohmann::json& stream : probed["streams"])
        if (stream.contains("tags") && stream["tags"].contains(key)) return stream["tags"][key];
    return "";
}

std::string Field(const nlohmann::json& stream, const std::string& key)
{
    return stream.contains(key) ? stream[key].dump() : "";
}

// Audio stream `stream` of `path`, decoded whole as 32-bit samples of `format`, channels
// interleaved: the samples as the bits they are.
std::vector<std::uint32_t> Samples(const std::string& path, int stream, const std::string& format)
{
    const CommandResult decoded = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map",
                                              "0:a:" + std::to_string(stream), "-f", format, "-c:a",
                                              format == "f32le" ? "pcm_f32le" : "pcm_s32le", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    std::vector<std::uint32_t> samples(decoded.out.size() / 4);
    std::memcpy(samples.data(), decoded.out.data(), samples.size() * 4);
    return samples;
}

// Stretches of the output that hold the source's sound as it was, by the map's sound edits:
// a removal takes the slice that ends at its time, an insertion opens the sound there; each
// join has a crossfade of the edit's transition centred on it.
struct Untouched {
    std::int64_t outputStart;
    std::int64_t outputEnd;
    std::int64_t sourceStart;
};

std::vector<Untouched> UntouchedStretches(const nlohmann::json& map, std::int64_t sourceLength, std::int64_t rate)
{
    const std::int64_t ticksPerSample = kTicksPerSecond / rate;
    // A sample either side of the crossfade for its rounding to the sample grid.
    constexpr std::int64_t kMargin = 2;
    std::vector<Untouched> stretches;
    // Output position less source position, as the edits so far leave it.
    std::int64_t shift = 0, keepFrom = 0;
    std::vector<nlohmann::json> edits(map["audio_cuts"].begin(), map["audio_cuts"].end());
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a["time_ticks"] < b["time_ticks"]; });
    for (const nlohmann::json& edit : edits) {
        const std::int64_t at = edit["time_ticks"].get<std::int64_t>() / ticksPerSample;
        const std::int64_t length = edit["duration_ticks"].get<std::int64_t>() / ticksPerSample;
        const std::int64_t fade = edit["transition_ticks"].get<std::int64_t>() / ticksPerSample / 2 + kMargin;
        const bool removal = edit["kind"] == "remove";
        // Output positions of the join: a removal's one, an insertion's block.
        const std::int64_t joinStart = (removal ? at - length : at) + shift;
        const std::int64_t joinEnd = joinStart + (removal ? 0 : length);
        if (joinStart - fade > keepFrom) stretches.push_back({keepFrom, joinStart - fade, keepFrom - shift});
        shift += removal ? -length : length;
        keepFrom = joinEnd + fade;
    }
    const std::int64_t end = sourceLength + shift;
    if (end > keepFrom) stretches.push_back({keepFrom, end, keepFrom - shift});
    return stretches;
}

class KerfixToolSoundInKind : public testing::TestWithParam<SoundCase> {};

TEST_P(KerfixToolSoundInKind, KeepsTheSoundInKindAsLongAsAskedAndUntouchedSamplesBitForBit)
{
    const SoundCase& c = GetParam();
    TemporaryFolder folder;
    const std::string input = folder.File("in" + c.extension);
    MakeInput(c, input);
    const nlohmann::json before = Probe(input);
    const std::vector<nlohmann::json> sourceStreams = AudioStreams(before);
    ASSERT_EQ(sourceStreams.size(), std::size_t(c.streams));

    for (const auto& [change, factor] : {std::pair{"-10%", 0.9}, std::pair{"+5%", 1.05}}) {
        SCOPED_TRACE(change);
        const std::string output = folder.File(std::string("out") + (factor < 1 ? "short" : "long") + c.extension);
        const std::string map = folder.File("map.json");
        const CommandResult carved = RunKerfix({"carve", input, "--to", change, "-o", output, "--map", map, "--force", "--quiet"});
        ASSERT_EQ(carved.exitCode, 0) << carved.err;
        // Sound alone is said in time, samples and sound edits: it has no frames.
        if (!c.picture) {
            EXPECT_NE(carved.out.find(" samples), from 3."), std::string::npos) << carved.out;
            EXPECT_NE(carved.out.find(" sound edits"), std::string::npos) << carved.out;
            EXPECT_EQ(carved.out.find("frame"), std::string::npos) << carved.out;
        }
        const nlohmann::json after = Probe(output);
        const std::vector<nlohmann::json> streams = AudioStreams(after);
        ASSERT_EQ(streams.size(), sourceStreams.size());
        EXPECT_EQ(Tag(after, "timecode"), Tag(before, "timecode"));
        EXPECT_EQ(Tag(after, "time_reference"), Tag(before, "time_reference"));
        // On the picture's frame grid; sound alone lands within the frame of 1/25 s that the
        // tool accepts, where its quiet places leave the sound a few milliseconds short.
        EXPECT_NEAR(std::stod(after["format"]["duration"].get<std::string>()), kSeconds * factor, 0.041);

        std::ifstream mapFile(map);
        const nlohmann::json edits = nlohmann::json::parse(mapFile);
        for (std::size_t s = 0; s < streams.size(); ++s) {
            SCOPED_TRACE("audio stream " + std::to_string(s));
            for (const char* key : {"codec_name", "sample_fmt", "sample_rate", "channels", "channel_layout",
                                    "bits_per_raw_sample"})
                EXPECT_EQ(Field(streams[s], key), Field(sourceStreams[s], key)) << key;
            if (c.bitRateOfFile) {
                // A container that states no rate of the stream: the file's, of sound alone.
                const double kept = std::stod(after["format"]["bit_rate"].get<std::string>());
                const double given = std::stod(before["format"]["bit_rate"].get<std::string>());
                EXPECT_NEAR(kept / given, 1.0, 0.15) << kept << " of " << given;
            } else if (streams[s]["codec_name"] == "aac" || streams[s]["codec_name"] == "ac3") {
                // The encoder's rate control lands near the rate it was given.
                const double kept = std::stod(streams[s]["bit_rate"].get<std::string>());
                const double given = std::stod(sourceStreams[s]["bit_rate"].get<std::string>());
                EXPECT_NEAR(kept / given, 1.0, 0.15) << kept << " of " << given;
            }
            if (c.samples == nullptr) continue;
            const std::vector<std::uint32_t> from = Samples(input, int(s), c.samples);
            const std::vector<std::uint32_t> to = Samples(output, int(s), c.samples);
            const std::int64_t channels = c.channelsEach;
            const std::int64_t outputLength = std::int64_t(to.size()) / channels;
            std::int64_t compared = 0, differing = 0, firstDiffering = -1;
            for (const Untouched& stretch :
                 UntouchedStretches(edits, std::int64_t(from.size()) / channels, 48000)) {
                for (std::int64_t j = stretch.outputStart; j < std::min(stretch.outputEnd, outputLength); ++j) {
                    const std::int64_t i = stretch.sourceStart + (j - stretch.outputStart);
                    for (std::int64_t ch = 0; ch < channels; ++ch) {
                        ++compared;
                        if (to[std::size_t(j * channels + ch)] == from[std::size_t(i * channels + ch)]) continue;
                        if (differing++ == 0) firstDiffering = j;
                    }
                }
            }
            EXPECT_EQ(differing, 0) << "first at output sample " << firstDiffering;
            // Most of the sound lies outside the crossfades.
            EXPECT_GT(double(compared), 0.5 * double(to.size())) << compared << " of " << to.size();
        }
    }
}

const std::vector<std::string> kTimeReference = {"-write_bext", "1", "-metadata", "time_reference=1728000000"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KerfixToolSoundInKind,
    testing::Values(
        SoundCase{"Wav24", Joined({"-c:a", "pcm_s24le"}, kTimeReference), ".wav", 1, 2, false, "s32le"},
        SoundCase{"Wav16", Joined({"-c:a", "pcm_s16le"}, kTimeReference), ".wav", 1, 2, false, "s32le"},
        SoundCase{"WavFloat", {"-c:a", "pcm_f32le"}, ".wav", 1, 2, false, "f32le"},
        // 32-bit integers made from float, as mixers write them: 24 significant bits.
        SoundCase{"Wav32FromFloat", {"-af", "aformat=sample_fmts=flt", "-c:a", "pcm_s32le"}, ".wav", 1, 1, false, "s32le"},
        // Made from double: every one of the 32 bits in use, past what float holds.
        SoundCase{"Wav32", {"-af", "aformat=sample_fmts=dbl", "-c:a", "pcm_s32le"}, ".wav", 1, 2, false, "s32le"},
        SoundCase{"MkvFfv1Pcm32", {"-af", "aformat=sample_fmts=dbl", "-c:v", "ffv1", "-c:a", "pcm_s32le"}, ".mkv", 1, 2,
                  true, "s32le"},
        // More channels than AAC holds, each kept.
        SoundCase{"WavSixteenChannels", {"-c:a", "pcm_s16le"}, ".wav", 1, 16, false, "s32le"},
        SoundCase{"Flac24", {"-c:a", "flac", "-sample_fmt", "s32"}, ".flac", 1, 2, false, "s32le"},
        SoundCase{"MkaOpus160", {"-c:a", "libopus", "-b:a", "160k"}, ".mka", 1, 2, false, nullptr, true},
        SoundCase{"Mp4Aac256",
                  {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "256k"}, ".mp4", 1, 2, true},
        SoundCase{"MkvAc3FivePointOne",
                  {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3", "-b:a", "448k", "-channel_layout", "5.1(side)"},
                  ".mkv", 1, 6, true},
        SoundCase{"MovEightMonoPcm24",
                  {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s24le", "-timecode", "10:00:00:00"}, ".mov",
                  8, 1, true, "s32le"},
        SoundCase{"MkvFfv1Flac", {"-c:v", "ffv1", "-c:a", "flac"}, ".mkv", 1, 2, true, "s32le"}),
    [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// What the output's container cannot hold is refused before the carve, naming the extensions
// that hold it; --audio-codec writes it otherwise, and --audio-stream chooses the one stream a
// WAV holds.
TEST(KerfixToolSoundInKind, RefusesWhatTheContainerCannotHoldUnlessAnotherCodecOrStreamIsChosen)
{
    TemporaryFolder folder;
    const std::string opus = folder.File("talk.mka"), tracks = folder.File("tracks.mka"), flac = folder.File("song.flac");
    MakeInput(SoundCase{"Opus", {"-c:a", "libopus", "-b:a", "96k"}, ".mka"}, opus);
    MakeInput(SoundCase{"Tracks", {"-c:a", "pcm_s24le"}, ".mka", 3, 1}, tracks);
    MakeInput(SoundCase{"Flac", {"-c:a", "flac", "-sample_fmt", "s32"}, ".flac"}, flac);
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> says;
        // The codec of the output's first audio stream, and how many it has.
        std::string codec;
        std::size_t streams;
    } cases[] = {
        // At the rate the packets show: Matroska states none.
        {{opus, "-o", folder.File("a.mov")}, 2,
         {"a.mov: a .mov file cannot hold Opus at 9", " kb/s (audio stream #0 of " + opus +
                                                         "); .mp4, .mkv and .mka hold it; name the output so, or "
                                                         "choose another codec with --audio-codec"}},
        {{opus, "-o", folder.File("b.mov"), "--audio-codec", "aac"}, 0, {}, "aac", 1},
        {{opus, "-o", folder.File("c.wav"), "--audio-codec", "pcm_s16"}, 0, {}, "pcm_s16le", 1},
        {{opus, "-o", folder.File("d.aiff"), "--audio-codec", "pcm_s24"}, 0, {}, "pcm_s24be", 1},
        {{tracks, "-o", folder.File("e.wav")}, 2,
         {"e.wav: a .wav file holds one audio stream, and " + tracks + " has 3; choose one with --audio-stream N"}},
        {{tracks, "-o", folder.File("f.wav"), "--audio-stream", "2"}, 0, {}, "pcm_s24le", 1},
        {{tracks, "-o", folder.File("g.flac")}, 2, {"holds one audio stream"}},
        {{tracks, "-o", folder.File("h.mkv")}, 0, {}, "pcm_s24le", 3},
        // Lossless sound stays lossless at its depth in whatever container holds it.
        {{flac, "-o", folder.File("i.wav")}, 0, {}, "pcm_s24le", 1},
        {{flac, "-o", folder.File("j.aiff")}, 0, {}, "pcm_s24be", 1},
        {{flac, "-o", folder.File("k.m4a")}, 0, {}, "alac", 1},
        {{tracks, "-o", folder.File("l.flac"), "--audio-stream", "1"}, 0, {}, "flac", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[2]);
        std::vector<std::string> arguments = {"carve", "--to", "-10%", "--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandResult carved = RunKerfix(arguments);
        ASSERT_EQ(carved.exitCode, c.exitCode) << carved.err;
        if (c.exitCode != 0) {
            for (const std::string& part : c.says) EXPECT_NE(carved.err.find(part), std::string::npos) << carved.err;
            // Refused before the carve: no progress of one, and nothing written.
            EXPECT_EQ(KerfixTest::Entries(folder), (std::set<std::string>{"talk.mka", "tracks.mka", "song.flac"}));
            continue;
        }
        const std::vector<nlohmann::json> streams = AudioStreams(Probe(c.arguments[2]));
        ASSERT_EQ(streams.size(), c.streams);
        EXPECT_EQ(streams[0]["codec_name"], c.codec);
        if (c.arguments[0] == flac) EXPECT_EQ(streams[0]["bits_per_raw_sample"], "24");
        std::filesystem::remove(c.arguments[2]);
    }
}

} // namespace
