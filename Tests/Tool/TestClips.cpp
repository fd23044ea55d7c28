#include "TestClips.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace KerfixTest {

void MakeTestClip(const std::string& path, const TestClip& clip)
{
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    const double third = clip.seconds / 3.0;
    std::vector<std::string> command{
        "ffmpeg",   "-v", "error",
        "-nostdin", "-y", "-f",
        "lavfi",    "-i", "testsrc2=s=" + size + ":r=" + clip.rate + ":d=" + std::to_string(clip.seconds)};
    if (clip.audio)
        command.insert(command.end(), {"-f", "lavfi", "-i",
                                       "aevalsrc=0.4*sin(2*PI*220*t)*lt(mod(t\\,0.5)\\,0.3):s=48000:d=" +
                                           std::to_string(clip.seconds)});
    // The first third moving, its last frame held for the second, the last third moving.
    command.insert(command.end(),
                   {"-filter_complex",
                    "[0:v]split[a][b];[a]trim=0:" + std::to_string(third) + ",setpts=PTS-STARTPTS[first];" +
                        "[b]trim=" + std::to_string(2 * third) + ",setpts=PTS-STARTPTS[last];" +
                        "[first]tpad=stop_mode=clone:stop_duration=" + std::to_string(third) + "[held];" +
                        "[held][last]concat=n=2:v=1:a=0,format=yuv420p[v]",
                    "-map", "[v]"});
    if (clip.audio) command.insert(command.end(), {"-map", "1:a", "-c:a", "aac"});
    command.insert(command.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-r", clip.rate, path});
    const CommandResult made = RunCommand(command);
    if (made.exitCode != 0) throw std::runtime_error("ffmpeg could not make " + path + ": " + made.err);
}

std::int64_t CountVideoFrames(const std::string& path)
{
    const CommandResult probed = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=nb_read_frames", "-of", "json", path});
    if (probed.exitCode != 0) return -1;
    const nlohmann::json streams = nlohmann::json::parse(probed.out)["streams"];
    if (streams.empty()) return -1;
    return std::stoll(streams[0]["nb_read_frames"].get<std::string>());
}

CommandResult RunKerfix(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), KERFIX_TOOL_PATH);
    return RunCommand(arguments);
}

std::optional<std::string> FindProgram(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

} // namespace KerfixTest
