// The kerfix program given the masters broadcasters and platforms are delivered: the carve comes
// out in the input's own codec, profile, pixel format and timecode, as long as asked, and from a
// stream of pictures that each stand alone every picture no transition touches is the source's
// own packet, decoding to the source's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestClips.h"

namespace {

using KerfixTest::CommandResult;
using KerfixTest::RunCommand;
using KerfixTest::RunKerfix;
using KerfixTest::TemporaryFolder;

// 2.4 s at 25 frames a second: 60 frames, to 54 at -10 % and 63 at +5 %.
constexpr int kFrames = 60;

struct MasterCase {
    const char* name;
    std::string input;
    // ffmpeg's options for the master, after the picture (and sound) sources.
    std::vector<std::string> encode;
    bool sound = true;
    // What becomes of a picture no transition touches: encoded again (lossy), encoded again to
    // the same picture (lossless), or its packet copied as it is.
    enum class Untouched { Encoded, SamePicture, SamePacket } untouched = Untouched::Encoded;
};

void PrintTo(const MasterCase& c, std::ostream* out)
{
    *out << c.name;
}

nlohmann::json Probe(const std::string& path)
{
    const CommandResult probed = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format",
                                             "-of", "json", path});
    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    return nlohmann::json::parse(probed.out);
}

const nlohmann::json& VideoStream(const nlohmann::json& probed)
{
    for (const nlohmann::json& stream : probed["streams"])
        if (stream["codec_type"] == "video") return stream;
    static const nlohmann::json none;
    ADD_FAILURE() << "no video stream";
    return none;
}

// The file's timecode, wherever its container keeps it: the format's tags, a stream's (MKV
// names the tag in capitals).
std::string Timecode(const nlohmann::json& probed)
{
    std::vector<const nlohmann::json*> tagged{&probed["format"]};
    for (const nlohmann::json& stream : probed["streams"]) tagged.push_back(&stream);
    for (const nlohmann::json* holder : tagged)
        if (holder->contains("tags"))
            for (const char* key : {"timecode", "TIMECODE"})
                if ((*holder)["tags"].contains(key)) return (*holder)["tags"][key];
    return "";
}

// The md5 of every video frame of the file in order: as decoded, or of its packet as stored.
std::vector<std::string> FrameHashes(const std::string& path, bool packets)
{
    std::vector<std::string> arguments{"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v"};
    if (packets) arguments.insert(arguments.end(), {"-c", "copy"});
    arguments.insert(arguments.end(), {"-f", "framemd5", "-"});
    const CommandResult hashed = RunCommand(arguments);
    EXPECT_EQ(hashed.exitCode, 0) << hashed.err;
    std::vector<std::string> hashes;
    std::istringstream lines(hashed.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.find_last_of(", ") + 1));
    }
    return hashes;
}

class KerfixToolMasters : public testing::TestWithParam<MasterCase> {};

TEST_P(KerfixToolMasters, ComeOutInKindAsLongAsAskedWithUntouchedPicturesAsTheSourcesOwn)
{
    const MasterCase& c = GetParam();
    const TemporaryFolder folder;
    const std::string input = folder.File(c.input);
    std::vector<std::string> make{"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                  "testsrc2=s=320x180:r=25:d=2.4"};
    if (c.sound) make.insert(make.end(), {"-f", "lavfi", "-i", "sine=r=48000:d=2.4"});
    make.insert(make.end(), c.encode.begin(), c.encode.end());
    make.insert(make.end(), {"-timecode", "10:00:00:00", input});
    const CommandResult made = RunCommand(make);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const nlohmann::json source = Probe(input);
    const nlohmann::json& sourceVideo = VideoStream(source);
    ASSERT_EQ(std::stoi(sourceVideo["nb_read_frames"].get<std::string>()), kFrames);

    for (const std::string change : {"-10%", "+5%"}) {
        SCOPED_TRACE(change);
        const std::string extension = c.input.substr(c.input.rfind('.'));
        const std::string output = folder.File("out" + extension);
        const std::string map = folder.File("map.json");
        const CommandResult carved =
            RunKerfix({"carve", "-q", "--no-cache", input, "--to", change, "-o", output, "--map", map, "--force"});
        ASSERT_EQ(carved.exitCode, 0) << carved.err;

        const nlohmann::json written = Probe(output);
        const nlohmann::json& video = VideoStream(written);
        for (const char* key : {"codec_name", "profile", "pix_fmt", "field_order"})
            EXPECT_EQ(video.value(key, ""), sourceVideo.value(key, "")) << key;
        EXPECT_EQ(written["streams"].size(), source["streams"].size());
        EXPECT_EQ(Timecode(written), "10:00:00:00");
        const double factor = change == "-10%" ? 0.9 : 1.05;
        const int target = int(std::lround(kFrames * factor));
        EXPECT_EQ(std::stoi(video["nb_read_frames"].get<std::string>()), target);
        if (c.untouched == MasterCase::Untouched::Encoded) continue;

        // Where each source frame plays after the carve; an output frame that no single
        // source frame plays on (a cut's, an inserted one) is not compared.
        std::vector<std::string> frames{"map", map, "--json"};
        for (int k = 0; k < kFrames; ++k) frames.push_back(std::to_string(k) + "f");
        const CommandResult mapped = RunKerfix(frames);
        ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
        std::map<std::int64_t, std::vector<int>> sourcesOf;
        int k = 0;
        for (const nlohmann::json& entry : nlohmann::json::parse(mapped.out))
            sourcesOf[entry["mapped_frame"].get<std::int64_t>()].push_back(k++);
        // Transitions cover their length around each cut, as the output counts time.
        std::vector<bool> inTransition(std::size_t(target), false);
        const nlohmann::json timeMap = nlohmann::json::parse(std::ifstream(map));
        for (const nlohmann::json& cut : timeMap["video_cuts"]) {
            const CommandResult at =
                RunKerfix({"map", map, "--json", std::to_string(cut["time"].get<double>())});
            ASSERT_EQ(at.exitCode, 0) << at.err;
            const double middle = nlohmann::json::parse(at.out)[0]["mapped_time"].get<double>() * 25.0;
            const double half = cut.value("transition_duration", 0.0) * 25.0 / 2.0 + 1.0;
            for (int j = std::max(0, int(std::floor(middle - half))); j < target && j <= int(std::ceil(middle + half)); ++j)
                inTransition[std::size_t(j)] = true;
        }
        const std::vector<std::string> sourcePackets = FrameHashes(input, true);
        const std::vector<std::string> sourcePictures = FrameHashes(input, false);
        const std::vector<std::string> outputPackets = FrameHashes(output, true);
        const std::vector<std::string> outputPictures = FrameHashes(output, false);
        ASSERT_EQ(outputPackets.size(), std::size_t(target));
        ASSERT_EQ(outputPictures.size(), std::size_t(target));
        // Every picture, the transitions' too, decodes to the source's layout and depth.
        const CommandResult formats = RunCommand(
            {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pix_fmt", "-of", "csv=p=0", output});
        ASSERT_EQ(formats.exitCode, 0) << formats.err;
        std::istringstream pictureFormats(formats.out);
        int formatsRead = 0;
        for (std::string format; std::getline(pictureFormats, format); ++formatsRead)
            EXPECT_EQ(format, sourceVideo["pix_fmt"].get<std::string>()) << "frame " << formatsRead;
        EXPECT_EQ(formatsRead, target);
        int compared = 0;
        for (int j = 0; j < target; ++j) {
            const auto found = sourcesOf.find(j);
            if (inTransition[std::size_t(j)] || found == sourcesOf.end() || found->second.size() != 1) continue;
            const int from = found->second.front();
            if (c.untouched == MasterCase::Untouched::SamePacket)
                EXPECT_EQ(outputPackets[std::size_t(j)], sourcePackets[std::size_t(from)]) << "frame " << j << " from " << from;
            EXPECT_EQ(outputPictures[std::size_t(j)], sourcePictures[std::size_t(from)]) << "frame " << j << " from " << from;
            ++compared;
        }
        // Most of the output lies outside the transitions.
        EXPECT_GT(compared, target / 3);
    }
}

TEST(KerfixToolMastersRefused, ACodecTheOutputCannotHoldIsRefusedBeforeAnyWorkNamingWhatHoldsIt)
{
    const TemporaryFolder folder;
    const std::string input = folder.File("in.mov");
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2.4", "-c:v",
                    "prores_ks", input});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const std::vector<std::string>& asked :
         {std::vector<std::string>{"-o", folder.File("out.mp4")},
          std::vector<std::string>{"-o", folder.File("out.mkv"), "--video-codec", "dnxhd"}}) {
        std::vector<std::string> arguments{"carve", "-q", "--no-cache", input, "--to", "-10%"};
        arguments.insert(arguments.end(), asked.begin(), asked.end());
        const CommandResult carved = RunKerfix(arguments);
        EXPECT_EQ(carved.exitCode, 2) << carved.err;
        EXPECT_NE(carved.err.find("cannot hold"), std::string::npos) << carved.err;
        EXPECT_NE(carved.err.find(asked.size() == 2 ? ".mov, .mkv can" : ".mov, .mxf can"), std::string::npos)
            << carved.err;
        // Nothing written, not even a temporary file.
        EXPECT_EQ(KerfixTest::Entries(folder), std::set<std::string>{"in.mov"});
    }
}

// A picture master's sound master: its sound carved as the picture is, in kind, as a Broadcast
// WAV whose time reference is the timecode's time of day; MXF, which holds sound only beside a
// picture, is refused for sound alone before any work.
TEST(KerfixToolMasters, SoundAloneOfAPictureMasterIsABroadcastWavAtItsTimecode)
{
    const TemporaryFolder folder;
    const std::string input = folder.File("in.mov");
    const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                           "testsrc2=s=320x180:r=25:d=2.4", "-f", "lavfi", "-i", "sine=r=48000:d=2.4",
                                           "-c:v", "prores_ks", "-c:a", "pcm_s24le", "-timecode", "10:00:01:05", input});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string sound = folder.File("sound.wav");
    const CommandResult carved = RunKerfix({"carve", "-q", "--no-cache", input, "--to", "-10%", "-o", sound});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    // Of the picture's only.
    EXPECT_EQ(carved.err.find("bits a sample"), std::string::npos) << carved.err;
    const nlohmann::json written = Probe(sound);
    ASSERT_EQ(written["streams"].size(), 1u);
    EXPECT_EQ(written["streams"][0]["codec_name"], "pcm_s24le");
    // 36 001 s and 5 frames of 1/25 s after midnight, at 48 kHz.
    EXPECT_EQ(written["format"]["tags"].value("time_reference", ""), "1728057600");
    EXPECT_NEAR(std::stod(written["format"]["duration"].get<std::string>()), 54 / 25.0, 0.001);

    const std::string mxf = folder.File("sound.mxf");
    const CommandResult refused = RunKerfix({"carve", "-q", "--no-cache", sound, "--to", "-10%", "-o", mxf});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("sound.mxf: an .mxf file holds sound only beside a picture"), std::string::npos)
        << refused.err;
    EXPECT_EQ(KerfixTest::Entries(folder), (std::set<std::string>{"in.mov", "sound.wav"}));
}

constexpr auto kSamePacket = MasterCase::Untouched::SamePacket;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, KerfixToolMasters, testing::Values(
    MasterCase{"ProRes422HqTenBitMov", "in.mov",
               {"-c:v", "prores_ks", "-profile:v", "hq", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s24le"}, true, kSamePacket},
    // MKV keeps the profile only in the codec's tag.
    MasterCase{"ProRes422HqMkv", "in.mkv", {"-c:v", "prores_ks", "-profile:v", "hq", "-pix_fmt", "yuv422p10le"}, false,
               kSamePacket},
    MasterCase{"ProRes4444WithAlpha", "in.mov",
               {"-vf", "format=yuva444p10le", "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"},
               false, kSamePacket},
    MasterCase{"DnxhrHqxTenBitMxf", "in.mxf",
               {"-c:v", "dnxhd", "-profile:v", "dnxhr_hqx", "-pix_fmt", "yuv422p10le"}, false, kSamePacket},
    // XDCAM HD422's constant 50 Mb/s and its buffer scaled to the small picture: at the full rate
    // FFmpeg's MPEG-2 encoder, with one thread, refuses the stuffing a 320x180 picture needs.
    // With the eight mono 24-bit PCM tracks such a file carries.
    MasterCase{"XdcamHd422MxfWithEightMonoTracks", "in.mxf",
               {"-filter_complex", "[1:a]asplit=8[a0][a1][a2][a3][a4][a5][a6][a7]", "-map", "0:v", "-map", "[a0]",
                "-map", "[a1]", "-map", "[a2]", "-map", "[a3]", "-map", "[a4]", "-map", "[a5]", "-map", "[a6]", "-map",
                "[a7]", "-c:a", "pcm_s24le", "-c:v", "mpeg2video", "-profile:v", "0", "-level:v", "2", "-b:v", "1400k",
                "-maxrate", "1400k", "-minrate", "1400k", "-bufsize", "500k", "-g", "12", "-bf", "2", "-pix_fmt",
                "yuv422p", "-flags", "+ildct+ilme", "-top", "1"}},
    MasterCase{"H264High8BitMp4", "in.mp4",
               {"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "256k"}},
    MasterCase{"HevcMain10Mkv", "in.mkv",
               {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error", "-c:a", "ac3"}},
    MasterCase{"Ffv1Mkv", "in.mkv",
               {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slicecrc", "1", "-c:a", "flac"}, true, kSamePacket},
    // Pictures that lean on the ones before are encoded again, at their own depth, to the same
    // picture.
    MasterCase{"Ffv1TenBitWithReferencePicturesMkv", "in.mkv", {"-c:v", "ffv1", "-g", "12", "-pix_fmt", "yuv422p10le"},
               false, MasterCase::Untouched::SamePicture}));
// clang-format on

} // namespace
