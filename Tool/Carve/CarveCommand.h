// `kerfix carve`: opens a media file or an OpenTimelineIO timeline as a sequence, carves it to
// the target duration through the module, renders the result to a new file (-o) and writes the
// editor's outputs asked for (timelines, time map, captions, report).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "EditorOutputs.h"
#include "ExitCode.h"
#include "ProgressDisplay.h"
#include "TuningSettings.h"

namespace KerfixTool {

struct CarveOptions {
    std::string input;
    std::string output;
    std::string to;
    bool keepStills = false;
    std::string minStill = "1s";
    std::vector<std::string> protect;
    TuningSettings tuning;
    bool analysisOnly = false;
    // Carve and write the editor's outputs, but render no media.
    bool dryRun = false;
    // Neither use nor keep the analysis cached from an earlier carve of the input.
    bool noCache = false;
    // "exact" or "fast" (see media::Decoding).
    std::string analysis = "exact";
    bool json = false;
    bool force = false;
    // The input's audio streams to carry, by their place among them; empty: all.
    std::vector<std::int32_t> audioStreams;
    // How the sound is written (one of media::AudioEncoding::Names()); empty: in kind.
    std::string audioCodec;
    bool noSubtitles = false;
    ProgressDisplay::Style progress = ProgressDisplay::Style::Bar;
    // The output's video codec by name; empty follows the input.
    std::string videoCodec;
    float crf = 18.0f;
    std::string preset = "veryfast";
    // How the rendered output shows the cuts' video transitions: "motion" or "dissolve" (see
    // luxel::TransitionRendering).
    std::string transition = "motion";
    EditorOutputOptions editor;
};

class CarveCommand {
public:
    explicit CarveCommand(CarveOptions options);
    // Runs the whole job; messages go to stderr, results (and with --json errors) to stdout.
    ExitCode Run();

private:
    struct Session;

    // The stages of a run, in order; each raises what ends the run.
    // Checks the names, opens the input once and makes its sequence.
    void Open(Session& run) const;
    // The target and the request for the module, and its tuning.
    void Request(Session& run) const;
    // The module's carve of the sequence, from the kept analysis where there is one.
    void Carve(Session& run) const;
    // --analysis-only: the action curve, instead of the stages after the carve.
    ExitCode PrintActionCurve(Session& run) const;
    // Whether the carve reached its target and kept the sound with its picture.
    void Check(Session& run) const;
    // The carved media file (-o), unless a dry run.
    void Render(Session& run) const;
    // The editor's outputs, then every file named at once.
    void Write(Session& run) const;
    // The result on stdout.
    ExitCode Summarize(Session& run) const;

    // What a run that stopped with `failure` says, and its exit code.
    ExitCode Explain(Session& run, const std::exception_ptr& failure) const;
    // Success, unless the result could not be printed: then none of the files is kept.
    ExitCode Printed(Session& run) const;
    bool Renders() const;
    // Says `message` on stderr, and with --json as {"error", "exit_code"} on stdout.
    ExitCode Fail(ExitCode code, const std::string& message) const;

    CarveOptions options;
};

} // namespace KerfixTool
