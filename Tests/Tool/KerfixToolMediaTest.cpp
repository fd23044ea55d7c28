// The kerfix program given media as cameras, phones and broadcast chains make them: each carve
// comes out starting at 0 and as long as asked, with every audio stream as a stream of its own,
// the picture's properties, the file's tags and its chapters kept and its attachments and cover
// pictures carried as they are, as ffprobe reads the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestClips.h"

namespace {

using KerfixTest::CommandResult;
using KerfixTest::CountVideoFrames;
using KerfixTest::MakeTestClip;
using KerfixTest::RunCommand;
using KerfixTest::RunKerfix;
using KerfixTest::TemporaryFolder;
using KerfixTest::TestClip;

// 4 s at 25 frames a second, carved to 3.6 s: 90 frames.
constexpr double kSeconds = 4.0;
constexpr std::int64_t kCarvedFrames = 90;

struct MediaCase {
    const char* name;
    // The clip as encoded, then copied by ffmpeg with `remux` into `input` (its extension
    // chooses the container); "FOLDER/" in `remux` is the test's folder, which holds words.srt,
    // font.ttf, cover.png and cover.jpg.
    TestClip clip;
    std::string input;
    std::vector<std::string> remux;
    std::string output;
    // ffprobe's answers on the output: "path=value", the path into its JSON (streams.1.channels,
    // format.tags.title); "streams=N" counts the streams; "t:0=font.ttf" (an attachment) or
    // "v:1=cover.png" (a cover picture): that stream of the output holds that file of the
    // folder byte for byte.
    std::vector<std::string> expected;
    std::vector<std::string> extra = {};
    // Parts of what the tool says on stderr.
    std::vector<std::string> says = {};
    // An audio stream of the output (a:N) made of silence, which must stay silent: one stream
    // mixed into another would not.
    int silentAudio = -1;
    // What the tool must not say on stderr.
    std::vector<std::string> neverSays = {};
};

void PrintTo(const MediaCase& c, std::ostream* out)
{
    *out << c.name;
}

TestClip Clip(std::vector<std::string> options = {}, std::string pixelFormat = "yuv420p")
{
    // Fields need a height of a multiple of 4.
    TestClip clip{"25", kSeconds, 160, 96};
    clip.pixelFormat = std::move(pixelFormat);
    clip.options = std::move(options);
    return clip;
}

std::vector<std::string> Offset(const char* seconds)
{
    return {"-map", "0", "-c", "copy", "-output_ts_offset", seconds};
}

// The clip's tone as a 5.1 stream, then silence in stereo, tagged; and the file's title.
// clang-format off
const std::vector<std::string> kTwoLanguages{
    "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo:d=4",
    "-filter_complex", "[0:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[surround]",
    "-map", "0:v", "-map", "[surround]", "-map", "1:a", "-c:v", "copy", "-c:a", "aac",
    "-metadata:s:a:0", "language=eng", "-metadata:s:a:0", "title=Main", "-metadata:s:a:1", "language=fra",
    "-metadata", "title=Holiday"};
// clang-format on

// The loudest sample of the output's audio stream a:`stream`, in dB (-91 for silence).
double MaxVolume(const std::string& path, int stream)
{
    const CommandResult measured =
        RunCommand({"ffmpeg", "-nostdin", "-i", path, "-map", "0:a:" + std::to_string(stream), "-af", "volumedetect",
                    "-f", "null", "-"});
    const std::size_t at = measured.err.find("max_volume: ");
    return at == std::string::npos ? 0.0 : std::stod(measured.err.substr(at + 12));
}

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the output's stream `stream` ("t:0", "v:1") holds as a file, as ffmpeg extracts it.
std::string CarriedFile(const std::string& path, const std::string& stream)
{
    // An attachment is no packet: ffmpeg dumps it. A cover picture is its stream's one packet.
    std::vector<std::string> extract{"ffmpeg", "-v", "error", "-nostdin"};
    if (stream[0] == 't')
        extract.insert(extract.end(), {"-dump_attachment:" + stream, "pipe:1", "-i", path, "-f", "null", "-"});
    else
        extract.insert(extract.end(), {"-i", path, "-map", "0:" + stream, "-c", "copy", "-f", "image2", "pipe:1"});
    const CommandResult extracted = RunCommand(extract);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    return extracted.out;
}

std::string Lookup(const nlohmann::json& probed, const std::string& path)
{
    if (path == "streams") return std::to_string(probed["streams"].size());
    const nlohmann::json* node = &probed;
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t dot = std::min(path.find('.', from), path.size());
        const std::string key = path.substr(from, dot - from);
        if (node->is_array()) {
            const std::size_t index = std::stoul(key);
            if (index >= node->size()) return "(none)";
            node = &(*node)[index];
        } else {
            if (!node->contains(key)) return "(none)";
            node = &(*node)[key];
        }
        from = dot + 1;
    }
    return node->is_string() ? node->get<std::string>() : node->dump();
}

class KerfixToolMedia : public ::testing::TestWithParam<MediaCase> {
protected:
    TemporaryFolder folder;
};

TEST_P(KerfixToolMedia, ComesOutWholeFromZeroAsLongAsAsked)
{
    const MediaCase& c = GetParam();
    const std::string clip = folder.File("clip.mp4");
    MakeTestClip(clip, c.clip);
    std::ofstream(folder.File("words.srt")) << "1\n00:00:00,500 --> 00:00:01,000\nfirst\n\n"
                                            << "2\n00:00:03,000 --> 00:00:03,900\nlast\n";
    std::ofstream(folder.File("font.ttf")) << "not really a font";
    for (const char* cover : {"cover.png", "cover.jpg"}) {
        const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                               "testsrc=s=64x48", "-frames:v", "1", folder.File(cover)});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    std::vector<std::string> remux{"ffmpeg", "-v", "error", "-nostdin", "-i", clip};
    for (std::string option : c.remux) {
        if (option.rfind("FOLDER/", 0) == 0) option = folder.File(option.substr(7));
        remux.push_back(option);
    }
    remux.push_back(folder.File(c.input));
    const CommandResult made = RunCommand(remux);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const std::string output = folder.File(c.output);
    std::vector<std::string> arguments{"carve", "-q", folder.File(c.input), "--to", "3.6s", "-o", output, "--json"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const CommandResult carved = RunKerfix(arguments);
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    // Each note on stderr, and the same in the result's notes.
    const nlohmann::json notes = nlohmann::json::parse(carved.out)["notes"];
    for (const std::string& wrong : c.neverSays) EXPECT_EQ(carved.err.find(wrong), std::string::npos) << carved.err;
    for (const std::string& says : c.says) {
        EXPECT_NE(carved.err.find(says), std::string::npos) << carved.err;
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&says](const nlohmann::json& note) {
            return note.get<std::string>().find(says) != std::string::npos;
        })) << notes.dump();
    }

    EXPECT_EQ(CountVideoFrames(output), kCarvedFrames);
    const CommandResult probed =
        RunCommand({"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", output});
    ASSERT_EQ(probed.exitCode, 0) << probed.err;
    const nlohmann::json answers = nlohmann::json::parse(probed.out);
    // From 0, give or take the AAC encoder's first frame.
    EXPECT_LT(std::fabs(std::stod(Lookup(answers, "format.start_time"))), 0.05);
    for (const std::string& expected : c.expected) {
        const std::size_t equals = expected.find('=');
        const std::string key = expected.substr(0, equals), value = expected.substr(equals + 1);
        if (key.find(':') == std::string::npos) {
            EXPECT_EQ(Lookup(answers, key), value) << expected;
            continue;
        }
        const std::string carried = CarriedFile(output, key), original = Contents(folder.File(value));
        EXPECT_TRUE(carried == original) << expected << ": " << carried.size() << " bytes of " << original.size();
    }
    if (c.silentAudio >= 0) {
        EXPECT_LT(MaxVolume(output, c.silentAudio), -80.0);
        EXPECT_GT(MaxVolume(output, c.silentAudio == 0 ? 1 : 0), -30.0);
    }
    // The last cue, from 3 s, moves earlier with the picture: the carve takes frames before it.
    const CommandResult cues = RunCommand({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
                                           "packet=pts_time", "-of", "csv=p=0", output});
    if (!cues.out.empty()) {
        // Both cues' words, as a player reads them.
        const CommandResult text = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", output, "-map", "0:s:0", "-f",
                                               "srt", "-"});
        EXPECT_NE(text.out.find("first"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("last"), std::string::npos) << text.out;
        const double last = std::stod(cues.out.substr(cues.out.rfind('\n', cues.out.size() - 2) + 1));
        EXPECT_GT(last, 2.0);
        EXPECT_LT(last, 3.0 - 0.04);
    }
}

// words.srt in German as a third stream, and a font attached.
std::vector<std::string> WithSubtitles(const char* codec)
{
    return {"-i",
            "FOLDER/words.srt",
            "-map",
            "0",
            "-map",
            "1",
            "-c:v",
            "copy",
            "-c:a",
            "copy",
            "-c:s",
            codec,
            "-metadata:s:s:0",
            "language=deu",
            "-attach",
            "FOLDER/font.ttf",
            "-metadata:s:t",
            "mimetype=font/ttf"};
}

std::vector<std::string> Plus(std::vector<std::string> options, const std::vector<std::string>& more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// clang-format off
// FOLDER/cover.<extension> as the cover picture of an MP4.
std::vector<std::string> WithCover(const std::string& extension)
{
    return {"-i", "FOLDER/cover." + extension, "-map", "0", "-map", "1", "-c", "copy", "-disposition:v:1", "attached_pic"};
}

// FOLDER/cover.jpg as an MKV's attached image, which its readers show as the cover.
const std::vector<std::string> kAttachedCover{"-map", "0", "-c", "copy", "-attach", "FOLDER/cover.jpg",
                                              "-metadata:s:t", "mimetype=image/jpeg", "-metadata:s:t",
                                              "filename=front.jpg"};
// clang-format on

TestClip WithTimecode(const char* timecode)
{
    TestClip clip = Clip();
    clip.timecode = timecode;
    return clip;
}

const MediaCase kMediaCases[] = {
    // Timestamps from an hour on (a broadcast capture, ffmpeg's -output_ts_offset), or from 10 s.
    {"MkvFromAnHour", Clip(), "in.mkv", Offset("3600"), "out.mkv", {"streams=2"}},
    {"MkvFromTenSeconds", Clip(), "in.mkv", Offset("10"), "out.mp4", {"streams=2"}},
    {"Mp4FromAnHour", Clip(), "in.mp4", Offset("3600"), "out.mkv", {"streams=2"}},
    {"MovFromAnHour", Clip(), "in.mov", Offset("3600"), "out.mov", {"streams=2"}},
    {"TsFromAnHour", Clip(), "in.ts", Offset("3600"), "out.mp4", {"streams=2"}},
    // Every audio stream its own, with its channels, language and title.
    {"SurroundAndStereoInTwoLanguages",
     Clip(),
     "in.mkv",
     kTwoLanguages,
     "out.mkv",
     {"streams=3", "streams.1.channels=6", "streams.1.tags.language=eng", "streams.1.tags.title=Main",
      "streams.2.channels=2", "streams.2.tags.language=fra", "format.tags.title=Holiday"},
     {},
     {},
     1},
    {"TitlesAsMp4KeepsThem",
     Clip(),
     "in.mkv",
     kTwoLanguages,
     "out.mp4",
     {"streams=3", "streams.1.tags.language=eng", "streams.1.tags.handler_name=Main", "streams.2.tags.language=fra",
      "format.tags.title=Holiday"},
     {},
     {},
     1},
    // The streams' names and flags: the commentary, second, is the one to play first.
    {"TitlesAndFlagsOfEveryStream",
     Clip(),
     "in.mkv",
     Plus(kTwoLanguages, {"-metadata:s:v:0", "title=Camera A", "-metadata:s:v:0", "language=eng", "-disposition:a:0",
                          "0", "-disposition:a:1", "default+comment"}),
     "out.mkv",
     {"streams.0.tags.title=Camera A", "streams.0.tags.language=eng", "streams.1.disposition.default=0",
      "streams.1.disposition.comment=0", "streams.2.disposition.default=1", "streams.2.disposition.comment=1"}},
    // What AC-3 (asked for: the input's PCM keeps them all) and one sequence cannot hold is
    // changed, and said.
    {"SixteenChannelsAndASecondRate",
     Clip(),
     "in.mkv",
     {"-f", "lavfi", "-i", "sine=f=330:d=4:r=44100", "-filter_complex",
      "[0:a]pan=hexadecagonal|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0|c8=c0|c9=c0|c10=c0|c11=c0|c12=c0|c13=c0|"
      "c14=c0|c15=c0[wide]",
      "-map", "0:v", "-map", "[wide]", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16le"},
     "out.mkv",
     {"streams=3", "streams.1.channels=6", "streams.1.codec_name=ac3", "streams.2.sample_rate=48000"},
     {"--audio-codec", "ac3"},
     {"audio stream #1 has 16 channels; they are mixed down to 6, as many as AC-3 holds",
      "audio stream #2 (44100 Hz) is written at 48000 Hz, the rate of the first"}},
    {"OneAudioStreamChosen",
     Clip(),
     "in.mkv",
     kTwoLanguages,
     "out.mkv",
     {"streams=2", "streams.1.channels=2", "streams.1.tags.language=fra"},
     {"--audio-stream", "1"}},
    // The picture as it is to be shown.
    {"PortraitPhone",
     Clip(),
     "in.mp4",
     {"-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90"},
     "out.mp4",
     {"streams.0.side_data_list.0.rotation=90", "streams.0.width=160"}},
    {"PortraitPhoneIntoMkv",
     Clip(),
     "in.mp4",
     {"-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90"},
     "out.mkv",
     {"streams.0.width=160"},
     {},
     {"rotation (90°) is not kept"}},
    {"InterlacedTopFieldFirst",
     Clip({"-flags", "+ildct+ilme", "-top", "1"}),
     "in.mkv",
     {"-map", "0", "-c", "copy"},
     "out.mkv",
     {"streams.0.field_order=tt"}},
    {"FullChroma",
     Clip({}, "yuv444p"),
     "in.mp4",
     {"-map", "0", "-c", "copy"},
     "out.mp4",
     {"streams.0.pix_fmt=yuv444p"}},
    {"TenBitsWrittenInEight",
     Clip({}, "yuv420p10le"),
     "in.mkv",
     {"-map", "0", "-c", "copy"},
     "out.mp4",
     {"streams.0.pix_fmt=yuv420p"},
     {"--video-codec", "h264"},
     {"the input's pictures have 10 bits a sample; the output has 8"}},
    {"HalfChroma", Clip({}, "yuv422p"), "in.mov", {"-map", "0", "-c", "copy"}, "out.mov", {"streams.0.pix_fmt=yuv422p"}},
    {"WideGamutHdrTags",
     Clip({"-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "-color_range", "tv"}),
     "in.mov",
     {"-map", "0", "-c", "copy"},
     "out.mp4",
     {"streams.0.color_primaries=bt2020", "streams.0.color_transfer=smpte2084", "streams.0.color_space=bt2020nc",
      "streams.0.color_range=tv"}},
    // Subtitles retimed in the container, where it can hold them; their font carried as it is
    // into MKV, with its name and type.
    {"SubtitlesInMkv",
     Clip(),
     "in.mkv",
     WithSubtitles("srt"),
     "out.mkv",
     {"streams=4", "streams.2.codec_name=subrip", "streams.2.tags.language=deu", "streams.3.codec_type=attachment",
      "streams.3.tags.filename=font.ttf", "streams.3.tags.mimetype=font/ttf", "t:0=font.ttf"}},
    {"SubtitlesInMp4",
     Clip(),
     "in.mp4",
     {"-i", "FOLDER/words.srt", "-map", "0", "-map", "1", "-c:v", "copy", "-c:a", "copy", "-c:s", "mov_text",
      "-metadata:s:s:0", "language=deu"},
     "out.mp4",
     {"streams=3", "streams.2.codec_name=mov_text", "streams.2.tags.language=deu"}},
    // Text in a codec the container cannot hold goes into one it can.
    {"SubRipConvertedForMp4",
     Clip(),
     "in.mkv",
     WithSubtitles("srt"),
     "out.mp4",
     {"streams=3", "streams.2.codec_name=mov_text", "streams.2.tags.language=deu"},
     {},
     {"subtitle stream #2 (subrip) is carried as mov_text",
      "attachment stream #3 (font.ttf) is not carried: MP4 and MOV cannot hold attachments; write .mkv"}},
    {"TimedTextConvertedForMkv",
     Clip(),
     "in.mp4",
     {"-i", "FOLDER/words.srt", "-map", "0", "-map", "1", "-c:v", "copy", "-c:a", "copy", "-c:s", "mov_text",
      "-metadata:s:s:0", "language=deu"},
     "out.mkv",
     {"streams=3", "streams.2.codec_name=ass", "streams.2.tags.language=deu"},
     {},
     {"subtitle stream #2 (mov_text) is carried as ass"}},
    {"ForcedSubtitles",
     Clip(),
     "in.mkv",
     Plus(WithSubtitles("srt"), {"-disposition:s:0", "forced"}),
     "out.mkv",
     {"streams.2.codec_name=subrip", "streams.2.disposition.forced=1"}},
    // The font stays: it is no subtitle stream.
    {"SubtitlesLeftOut",
     Clip(),
     "in.mkv",
     WithSubtitles("srt"),
     "out.mkv",
     {"streams=3", "streams.2.codec_type=attachment", "t:0=font.ttf"},
     {"--no-subtitles"}},
    // A cover picture carried as it is, never taken for the picture; MKV holds it as an
    // attached image.
    {"PngCoverInMp4",
     Clip(),
     "in.mp4",
     WithCover("png"),
     "out.mp4",
     {"streams=3", "streams.0.width=160", "streams.2.codec_name=png", "streams.2.disposition.attached_pic=1",
      "v:1=cover.png"}},
    {"JpegCoverFromMp4IntoMkv",
     Clip(),
     "in.mp4",
     WithCover("jpg"),
     "out.mkv",
     {"streams=3", "streams.0.width=160", "streams.2.codec_name=mjpeg", "streams.2.disposition.attached_pic=1",
      "streams.2.tags.mimetype=image/jpeg", "streams.2.tags.filename=cover.jpg", "v:1=cover.jpg"}},
    {"MkvCoverInMkv",
     Clip(),
     "in.mkv",
     kAttachedCover,
     "out.mkv",
     {"streams=3", "streams.2.disposition.attached_pic=1", "streams.2.tags.filename=front.jpg", "v:1=cover.jpg"}},
    {"MkvCoverInMp4",
     Clip(),
     "in.mkv",
     kAttachedCover,
     "out.mp4",
     {"streams=3", "streams.2.codec_name=mjpeg", "streams.2.disposition.attached_pic=1", "v:1=cover.jpg"}},
    {"CoverMovCannotHold",
     Clip(),
     "in.mp4",
     WithCover("png"),
     "out.mov",
     {"streams=2"},
     {},
     {"cover picture stream #2 (png) is not carried: this FFmpeg writes no cover picture in MOV; write .mp4"}},
    // MOV knows French as "fra" only, Maori not at all, and no commentary flag; MP4 holds both.
    {"LanguagesAndCommentaryInMov",
     Clip(),
     "in.mkv",
     Plus(kTwoLanguages, {"-metadata:s:a:0", "language=mao", "-metadata:s:a:1", "language=fre", "-disposition:a:1",
                          "comment"}),
     "out.mov",
     {"streams=3", "streams.2.tags.language=fra"},
     {},
     {"the output's audio stream #1 loses its language (mao): MOV cannot hold it; write .mkv to keep it",
      "the output's audio stream #2 loses its commentary flag: MOV cannot hold it; write .mkv to keep it"}},
    {"LanguagesAndCommentaryInMp4",
     Clip(),
     "in.mkv",
     Plus(kTwoLanguages, {"-metadata:s:a:0", "language=mao", "-metadata:s:a:1", "language=fre", "-disposition:a:1",
                          "comment"}),
     "out.mp4",
     {"streams=3", "streams.1.tags.language=mao", "streams.2.tags.language=fre", "streams.2.disposition.comment=1"},
     {},
     {},
     -1,
     {"loses"}},
    // A MOV's or MP4's timecode track goes on as the output's timecode: a track again, or MKV's tag.
    {"TimecodeTrackInMov",
     WithTimecode("01:00:00:00"),
     "in.mov",
     {"-map", "0", "-c", "copy"},
     "out.mov",
     {"streams=3", "streams.2.codec_tag_string=tmcd", "streams.2.tags.timecode=01:00:00:00"},
     {},
     {},
     -1,
     {"not carried"}},
    {"TimecodeTrackIntoMkv",
     WithTimecode("01:00:00:00"),
     "in.mov",
     {"-map", "0", "-c", "copy"},
     "out.mkv",
     {"streams=2", "format.tags.TIMECODE=01:00:00:00"},
     {},
     {},
     -1,
     {"not carried"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, KerfixToolMedia, ::testing::ValuesIn(kMediaCases),
                         [](const ::testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

struct ChapterCase {
    const char* name;
    std::string input;
    std::vector<std::string> remux;
    std::string output;
};

void PrintTo(const ChapterCase& c, std::ostream* out)
{
    *out << c.name;
}

class KerfixToolChapters : public ::testing::TestWithParam<ChapterCase> {
protected:
    TemporaryFolder folder;
};

// The chapters go where the time map sends them and still meet; the last, which the file
// claims lasts past its end, ends with the carve instead of lengthening it.
TEST_P(KerfixToolChapters, FollowTheTimeMapAndEndWithTheCarve)
{
    const ChapterCase& c = GetParam();
    const std::string clip = folder.File("clip.mp4");
    MakeTestClip(clip, Clip());
    std::ofstream(folder.File("chapters.txt")) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\n"
                                                  "title=Opening\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\n"
                                                  "END=6000\ntitle=Close\n";
    std::vector<std::string> remux{"ffmpeg", "-v",  "error",         "-nostdin", "-i", clip, "-i", folder.File("chapters.txt"),
                                   "-map",   "0",   "-map_chapters", "1",        "-c", "copy"};
    remux.insert(remux.end(), c.remux.begin(), c.remux.end());
    remux.push_back(folder.File(c.input));
    const CommandResult made = RunCommand(remux);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const std::string output = folder.File(c.output);
    const CommandResult carved = RunKerfix(
        {"carve", "-q", folder.File(c.input), "--to", "3.6s", "-o", output, "--map", folder.File("map.json")});
    ASSERT_EQ(carved.exitCode, 0) << carved.err;
    // An MP4's chapters come in a text track of their own, which is not a stream left out.
    EXPECT_EQ(carved.err.find("not carried"), std::string::npos) << carved.err;

    // The chapter's 2 s count in the container's time, the map's from the first picture, which an
    // MKV of B-frames starts a little after 0.
    const CommandResult first = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                            "stream=start_time", "-of", "csv=p=0", folder.File(c.input)});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const double origin = c.remux.empty() ? std::stod(first.out) : 0.0;
    const CommandResult mapped = RunKerfix({"map", folder.File("map.json"), std::to_string(2.0 - origin)});
    ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
    const double secondStart = std::stod(mapped.out.substr(mapped.out.find("→ ") + std::string("→ ").size()));
    const CommandResult probed =
        RunCommand({"ffprobe", "-v", "error", "-show_format", "-show_chapters", "-of", "json", output});
    ASSERT_EQ(probed.exitCode, 0) << probed.err;
    const nlohmann::json answers = nlohmann::json::parse(probed.out);
    ASSERT_EQ(answers["chapters"].size(), 2u) << probed.out;
    const auto time = [&answers](const std::string& path) { return std::stod(Lookup(answers, path)); };
    EXPECT_EQ(Lookup(answers, "chapters.0.tags.title"), "Opening");
    EXPECT_EQ(Lookup(answers, "chapters.1.tags.title"), "Close");
    EXPECT_DOUBLE_EQ(time("chapters.0.start_time"), 0.0);
    // The map prints milliseconds.
    EXPECT_NEAR(time("chapters.1.start_time"), secondStart, 0.0005);
    EXPECT_LT(secondStart, 2.0);
    EXPECT_DOUBLE_EQ(time("chapters.0.end_time"), time("chapters.1.start_time"));
    EXPECT_DOUBLE_EQ(time("chapters.1.end_time"), 3.6);
    EXPECT_NEAR(time("format.duration"), 3.6, 0.05);
}

const ChapterCase kChapterCases[] = {
    {"MkvToMkv", "in.mkv", {}, "out.mkv"},
    {"Mp4ToMp4", "in.mp4", {}, "out.mp4"},
    {"MovToMkv", "in.mov", {}, "out.mkv"},
    {"MkvToMov", "in.mkv", {}, "out.mov"},
    // ffmpeg leaves the chapters counting from 0 when it moves the timestamps.
    {"Mp4FromAnHour", "in.mp4", {"-output_ts_offset", "3600"}, "out.mp4"},
};

INSTANTIATE_TEST_SUITE_P(Containers, KerfixToolChapters, ::testing::ValuesIn(kChapterCases),
                         [](const ::testing::TestParamInfo<ChapterCase>& info) { return std::string(info.param.name); });

} // namespace
