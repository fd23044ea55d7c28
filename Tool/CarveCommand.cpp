#include "CarveCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include <Kerfix/ICarveDetails.h>
#include <Kerfix/Kerfix.h>

#include "AnalysisDecoding.h"
#include "CancelOnSignal.h"
#include "CarveInput.h"
#include "DryRunSummary.h"
#include "EditorOutputs.h"
#include "KeptAnalysis.h"
#include "TargetDuration.h"
#include "ToolError.h"
#include "export/SequenceExporter.h"
#include "luxel/Luxel.h"
#include "media/MediaError.h"
#include "media/MediaLog.h"
#include "timeline/TimelineError.h"

namespace KerfixTool {

namespace fs = std::filesystem;
using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using tessera::TickTime;

namespace {

class CommandError : public std::runtime_error {
public:
    CommandError(ExitCode code, const std::string& message) : std::runtime_error(message), code(code) {}
    ExitCode code;
};

// The output must be a new file (or one we may replace), not the input, in a folder we can
// write to.
void CheckPaths(const CarveOptions& options)
{
    std::error_code error;
    if (!fs::exists(options.input, error))
        throw CommandError(kExitBadInput, options.input + ": no such file; check the path");
    if (options.analysisOnly || options.dryRun || options.output.empty()) return;
    const fs::path output(options.output);
    if (fs::exists(output, error)) {
        if (fs::equivalent(output, options.input, error))
            throw CommandError(kExitUsage, options.output + ": the output is the input; choose another output file");
        if (!options.force)
            throw CommandError(kExitUsage, options.output + ": exists; use --force to replace it");
        if (fs::is_directory(output, error))
            throw CommandError(kExitUsage, options.output + ": is a folder; give a file name");
    }
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        throw CommandError(kExitBadInput, folder.string() + ": no such folder for the output");
    if (access(folder.c_str(), W_OK) != 0)
        throw CommandError(kExitBadInput, folder.string() + ": cannot write here; choose another output folder");
    const std::string extension = output.extension().string();
    if (extension != ".mp4" && extension != ".mov" && extension != ".mkv")
        throw CommandError(kExitUsage, options.output + ": unknown output type '" + extension + "'; use .mp4, .mov or .mkv");
}

// A temporary name beside the output, with the output's extension (it chooses the container).
fs::path TemporaryPath(const fs::path& output)
{
    fs::path temporary = output;
    temporary.replace_filename("." + output.stem().string() + ".kerfix-" + std::to_string(getpid()) +
                               output.extension().string());
    return temporary;
}

std::string Seconds(const TickTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", t.ToSeconds());
    return text;
}

// How many one-frame cuts surely fit in `frames`: the optimizer keeps cuts 3 frames apart
// and from the ends, and the smoothed curve it fills up from is unusable over the first 8
// frames; once nothing more fits, no gap between cuts is wider than 5 frames.
std::int64_t CutsThatFit(std::int64_t frames)
{
    return frames > 10 ? (frames - 6) / 5 : 0;
}

// Why a carve that failed could not reach `target` from `current`, and what to try instead.
CommandError ExplainFailedCarve(const std::string& input, const std::vector<float>& curve,
                                const plinth::FrameRect& picture, TickTime current, TickTime target,
                                const tessera::FrameRate& analysisRate, std::uint32_t result)
{
    const std::int64_t frames = current.ToFrame64(analysisRate);
    const std::int64_t change = target.ToFrame64(analysisRate) - frames;
    const std::int64_t fit = CutsThatFit(frames);
    const std::string cannot = "cannot reach " + Seconds(target) + " s: ";
    if (change != 0 && fit == 0)
        return CommandError(kExitUnreachable,
                            cannot + "the input, " + Seconds(current) + " s long, is too short for any one-frame cut");
    // The motion measure leaves out a border of 5 % on each side, which must be a pixel at least.
    constexpr std::int32_t kSmallestMeasured = 20;
    if (!curve.empty() && std::all_of(curve.begin(), curve.end(), [](float v) { return v == FLT_MAX; })) {
        const std::int32_t width = picture.left + picture.width, height = picture.top + picture.height;
        if (width < kSmallestMeasured || height < kSmallestMeasured)
            return CommandError(kExitBadInput, input + ": its " + std::to_string(width) + "x" + std::to_string(height) +
                                                   " pictures are too small to measure motion in (at least " +
                                                   std::to_string(kSmallestMeasured) + "x" +
                                                   std::to_string(kSmallestMeasured) +
                                                   " is needed), so no cut can be placed; scale the video up first, "
                                                   "for example with: ffmpeg -i INPUT -vf scale=320:-2 OUTPUT.mp4");
        return CommandError(kExitBadInput, input + ": no frame of its video could be measured for motion, so no cut "
                                                   "can be placed; check that its pictures can be decoded");
    }
    if (change == 0) return CommandError(kExitInternalError, "the carve failed (code " + std::to_string(result) + ")");
    const std::string needed =
        std::to_string(std::llabs(change)) + (change < 0 ? " one-frame cuts" : " one-frame insertions");
    if (std::llabs(change) > fit) {
        const TickTime nearest =
            change < 0 ? current - TickTime(fit, analysisRate) : current + TickTime(fit, analysisRate);
        return CommandError(kExitUnreachable, cannot + "that needs " + needed + " and at most about " +
                                                  std::to_string(fit) + " fit; try a target of " + Seconds(nearest) +
                                                  (change < 0 ? " s or longer" : " s or shorter"));
    }
    return CommandError(kExitUnreachable, cannot + "the " + needed +
                                              " it needs do not fit between the frames that "
                                              "cannot be cut (still stretches kept by --keep-stills, frames that "
                                              "could not be measured); try a target closer to the input's " +
                                              Seconds(current) + " s");
}

nlohmann::json CutsAsJson(const std::vector<Kerfix::CarveCut>& cuts)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Kerfix::CarveCut& cut : cuts)
        list.push_back({{"kind", cut.kind},
                        {"time", cut.time.ToSeconds()},
                        {"duration", cut.duration.ToSeconds()},
                        {"transition", cut.transitionDuration.ToSeconds()},
                        {"action", cut.action == FLT_MAX ? nlohmann::json() : nlohmann::json(cut.action)},
                        {"score", cut.score}});
    return list;
}

} // namespace

CarveCommand::CarveCommand(CarveOptions options) : options(std::move(options)) {}

ExitCode CarveCommand::Run()
{
    // FFmpeg's complaints about damaged media, one line after whatever else is said rather
    // than one for every damaged picture over the progress bar.
    media::MediaLog::CountErrors();
    struct MediaErrorsSummary {
        ~MediaErrorsSummary()
        {
            const media::MediaLog::ErrorCount errors = media::MediaLog::TakeErrors();
            if (errors.count > 0)
                std::cerr << "kerfix: note: FFmpeg reported " << errors.count
                          << (errors.count == 1 ? " error" : " errors") << " reading the media, the first: "
                          << errors.first << "\n";
        }
    } mediaErrorsSummary;
    // Ctrl-C from the start: before the processor exists it only sets the flag.
    std::atomic<bool> cancelled{false};
    std::mutex processorMutex;
    InterfaceRef<Kerfix::IKerfix> processor;
    CancelOnSignal signals([&] {
        cancelled.store(true);
        std::lock_guard lock(processorMutex);
        if (processor) processor->Cancel();
    });
    const auto reportCancelled = [] {
        std::cerr << "kerfix: cancelled; nothing was written\n";
        return kExitCancelled;
    };
    try {
        CheckPaths(options);
        EditorOutputs editorOutputs(options.editor, options.input, options.output, options.force);
        if (!options.analysisOnly) editorOutputs.Check();
        luxel::RegisterClasses();
        const CarveInput input = CarveInput::Open(options.input);
        InterfaceRef<spindle::ISequence> sequence = input.MakeSequence();
        const tessera::FrameRate frameRate = sequence->GetVideoFrameRate();
        const TickTime start = sequence->GetStartTime();
        const TickTime current = sequence->GetEndTime() - start;
        if (current <= TickTime())
            throw CommandError(kExitBadInput, options.input + ": has no frames or samples to carve");

        TickTime target = current;
        if (!options.analysisOnly) {
            target = TargetDuration::Parse(options.to, current, frameRate);
            if (target <= TickTime())
                throw CommandError(kExitUnreachable, "target " + Seconds(target) + " s: must be longer than 0");
        }
        Kerfix::CarveRequest request;
        request.targetDuration = target;
        request.keepStills = options.keepStills;
        request.minStillDuration = TargetDuration::Parse(options.minStill, current, frameRate);
        options.tuning.Apply();

        {
            std::lock_guard lock(processorMutex);
            processor = Kerfix::KerfixFactory::CreateKerfix();
        }
        if (cancelled.load()) return reportCancelled();
        ProgressDisplay display(options.progress, options.progress == ProgressDisplay::Style::Machine ? stdout : stderr);
        display.BeginStage("carve");
        processor->SetProgressCallback([&display](float done) { display.Report(done); });

        const media::Decoding decoding = options.analysis == "fast" ? media::Decoding::Fast : media::Decoding::Exact;
        KeptAnalysis kept(options.input, AnalysisDecoding::Describe(decoding), !options.noCache, std::cerr);
        const bool fromCache = kept.Offer(processor, sequence);
        AnalysisDecoding analysisDecoding(sequence, fromCache ? media::Decoding::Exact : decoding);
        InterfaceRef<plinth::ITimeTransform> timeMap;
        const std::uint32_t result = processor->Carve(request, sequence, timeMap);
        processor->SetProgressCallback(boost::function<void(float)>());
        if (result != Kerfix::kResultCancelled && !cancelled.load()) {
            analysisDecoding.Restore();
            kept.Keep(processor, sequence);
        }
        if (result == Kerfix::kResultCancelled || cancelled.load()) {
            display.Finish();
            return reportCancelled();
        }
        InterfaceRef<Kerfix::ICarveDetails> details = QueryInterfaceRef<Kerfix::ICarveDetails>(processor);
        const tessera::FrameRate analysisRate = details->GetAnalysisRate();
        if (Kerfix::IsFailure(result)) {
            display.Finish();
            throw ExplainFailedCarve(options.input, details->GetActionCurve(), sequence->GetVideoFrameRect(), current,
                                     target, analysisRate, result);
        }

        if (options.analysisOnly) {
            display.Finish();
            const std::vector<float> curve = details->GetActionCurve();
            if (options.json) {
                nlohmann::json values = nlohmann::json::array();
                for (float v : curve) values.push_back(v == FLT_MAX ? nlohmann::json() : nlohmann::json(v));
                std::cout << nlohmann::json{{"rate", analysisRate.GetFramesPerSecond()},
                                            {"analysis_from_cache", fromCache},
                                            {"action", values}}
                                 .dump()
                          << "\n";
            } else {
                std::cout << "frame,time,action\n";
                for (std::size_t i = 0; i < curve.size(); ++i) {
                    std::cout << i << "," << Seconds(TickTime(std::int64_t(i), analysisRate)) << ",";
                    if (curve[i] == FLT_MAX) std::cout << "\n";
                    else std::cout << curve[i] << "\n";
                }
            }
            return kExitSuccess;
        }

        exporting::SequenceExporter exporter(sequence);
        // The sound may leave room for fewer cuts than asked for; the rest are dropped.
        const TickTime reached = exporter.EndTime() - start;
        const TickTime oneFrame(1, frameRate);
        if (reached - target > oneFrame || target - reached > oneFrame) {
            display.Finish();
            throw CommandError(kExitUnreachable, "cannot reach " + Seconds(target) + " s: the carve came to " +
                                                     Seconds(reached) +
                                                     " s, as near as the places to cut allow; try a "
                                                     "target closer to the input's " +
                                                     Seconds(current) + " s");
        }
        if (!options.output.empty() && !options.dryRun) {
            display.BeginStage("export");
            const fs::path temporary = TemporaryPath(options.output);
            media::MediaWriterSettings writer;
            writer.crf = options.crf;
            writer.preset = options.preset;
            try {
                exporter.Export(temporary.string(), writer, [&display](float done) { display.Report(done); }, cancelled);
            } catch (const exporting::ExportCancelled&) {
                display.Finish();
                return reportCancelled();
            }
            std::error_code error;
            fs::rename(temporary, options.output, error);
            if (error) {
                fs::remove(temporary, error);
                display.Finish();
                throw CommandError(kExitBadInput, options.output + ": could not be written: " + error.message());
            }
        }
        display.Finish();
        const std::vector<std::string> written = editorOutputs.Write(input, sequence, *details, request, current);

        const std::vector<Kerfix::CarveCut> cuts = details->GetCutPoints();
        if (options.dryRun) {
            const TickTime reach(CutsThatFit(current.ToFrame64(analysisRate)), analysisRate);
            DryRunSummary{options.input, current, target, reached, exporter.FrameCount(), current - reach,
                          current + reach, fromCache, written}
                .Print(cuts, CutsAsJson(cuts), CutsAsJson(details->GetAlignedCutPoints()), options.json, std::cout);
            return kExitSuccess;
        }
        if (options.json) {
            std::cout << nlohmann::json{{"output", options.output},
                                        {"written", written},
                                        {"duration", reached.ToSeconds()},
                                        {"frames", exporter.FrameCount()},
                                        {"original_duration", current.ToSeconds()},
                                        {"target_duration", target.ToSeconds()},
                                        {"analysis_from_cache", fromCache},
                                        {"cuts", CutsAsJson(cuts)},
                                        {"audio_cuts", CutsAsJson(details->GetAlignedCutPoints())}}
                             .dump(2)
                      << "\n";
        } else {
            std::cout << (options.output.empty() && !written.empty() ? written.front() : options.output) << ": "
                      << Seconds(reached) << " s (" << exporter.FrameCount() << " frames), from " << Seconds(current)
                      << " s with " << cuts.size() << " one-frame cuts\n";
            for (const std::string& path : written) std::cout << path << "\n";
        }
        return kExitSuccess;
    } catch (const CommandError& e) {
        std::cerr << "kerfix: " << e.what() << "\n";
        return e.code;
    } catch (const ToolError& e) {
        std::cerr << "kerfix: " << e.what() << "\n";
        return e.code;
    } catch (const timeline::TimelineError& e) {
        std::cerr << "kerfix: " << e.what() << "\n";
        return kExitBadInput;
    } catch (const TargetDurationError& e) {
        std::cerr << "kerfix: " << e.what() << "\n";
        return kExitUsage;
    } catch (const media::MediaError& e) {
        std::cerr << "kerfix: " << e.what() << "\n";
        return kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "kerfix: internal error: " << e.what() << "\n";
        return kExitInternalError;
    }
}

} // namespace KerfixTool
