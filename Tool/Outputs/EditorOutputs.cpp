/*
 * Turns a finished carve into the extra files an editor asked for, and refuses bad requests before
 * the carve begins. Check runs first: it gathers the requested paths, reads the captions into the
 * object and tests each path. CheckRates can then ask the timeline formats about the opened input.
 * After the carve, Write builds one CarveMap and takes the times in the timelines' markers, time
 * map, captions, report and cut list from it, so they agree with each other. Nothing gets its
 * final name here: the OutputFile objects returned own their temporaries until the caller commits
 * them.
 */
#include "EditorOutputs.h"

#include <unistd.h>

#include <filesystem>
#include <set>

#include <Kerfix/Kerfix.h>

#include "CaptionRetimer.h"
#include "CutList.h"
#include "ReportWriter.h"
#include "ThumbnailRenderer.h"
#include "TimeMapFile.h"
#include "ToolError.h"
#include "export/SequenceExporter.h"
#include "tessera/Timecode.h"
#include "timeline/TimelineError.h"
#include "timeline/TimelineFormat.h"

namespace KerfixTool {

namespace fs = std::filesystem;
using hubkit::classref::InterfaceRef;
using tessera::TickTime;

namespace {

// Pictures in the report: this many cuts, this wide.
constexpr std::size_t kPicturedCuts = 4;
constexpr std::int32_t kPictureWidth = 192;

// Written to its temporary; given its name with the run's other outputs.
OutputFile WriteTemporary(const std::string& path, bool force, const std::string& contents)
{
    // If writing fails, the destructor of this local removes the partial temporary; on success the
    // duty to clean up passes to the caller with the returned object.
    OutputFile file(path, force);
    file.WriteTemporary(contents);
    return file;
}

} // namespace

EditorOutputs::EditorOutputs(EditorOutputOptions options, std::string input, std::string mediaOutput, bool force)
    : options(std::move(options)), input(std::move(input)), mediaOutput(std::move(mediaOutput)), force(force),
      started(std::chrono::steady_clock::now())
{
}

// Tests run from the name itself to what already has that name and then to its folder, and the
// first failure throws. A path that doesn't exist yet skips the middle group. The error_code
// overloads keep file system errors from surfacing as exceptions other than ToolError.
void EditorOutputs::CheckNewFile(const std::string& path, const std::string& what) const
{
    OutputFile::CheckName(path);
    std::error_code error;
    const fs::path file(path);
    if (fs::exists(file, error)) {
        // Compares the files themselves, so another spelling or a link to the input is caught too.
        // It comes before the test of force because --force must not allow the input to be
        // replaced.
        if (fs::equivalent(file, input, error))
            throw ToolError(kExitUsage, path + ": the " + what + " would replace the input; choose another name");
        if (fs::is_directory(file, error))
            throw ToolError(kExitUsage, path + ": is a folder; give a file name for the " + what);
        if (!force) throw ToolError(kExitUsage, path + ": exists; use --force to replace it");
    }
    // A bare name such as "cuts.csv" has no parent path, so the current folder is tested in its
    // place.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        throw ToolError(kExitBadInput, folder.string() + ": no such folder for the " + what);
    // Write permission is needed on the folder, not on an old file there, since the temporary is
    // created in it and then renamed.
    if (access(folder.c_str(), W_OK) != 0)
        throw ToolError(kExitBadInput, folder.string() + ": cannot write the " + what + " here; choose another folder");
}

std::vector<std::string> EditorOutputs::CheckRates(const CarveInput& source, const tessera::FrameRate& frameRate,
                                                  const TickTime& programme) const
{
    // The media are described once and only when a timeline is wanted; with no timelines the loop
    // doesn't run and the notes come back empty.
    std::vector<std::string> notes;
    const std::vector<timeline::Timeline::Media> media =
        options.timelines.empty() ? std::vector<timeline::Timeline::Media>() : source.DescribeMedia();
    for (const std::string& path : options.timelines) {
        try {
            const timeline::TimelineFormat::Kind kind = timeline::TimelineFormat::ForPath(path);
            for (const timeline::Timeline::Media& file : media) timeline::TimelineFormat::CheckMedia(kind, file);
            // Three outcomes: an empty note means nothing to report, a note is passed on with the
            // path before it, and a TimelineError becomes a usage error that stops the run.
            const std::string note = timeline::TimelineFormat::CheckRate(kind, frameRate, programme);
            if (!note.empty()) notes.push_back(path + ": " + note);
        } catch (const timeline::TimelineError& e) {
            throw ToolError(kExitUsage, path + ": " + e.what());
        }
    }
    return notes;
}

std::string EditorOutputs::CaptionsPath() const
{
    // With mediaOutput "out/final.mp4" and captions "talk.srt" the result is "out/final.srt":
    // folder and stem come from the output, the extension from the captions. With neither a media
    // output nor a timeline the result is empty, which Check turns into an error and Paths leaves
    // out.
    const std::string& beside = !mediaOutput.empty()        ? mediaOutput
                                : options.timelines.empty() ? std::string()
                                                            : options.timelines.front();
    if (beside.empty() || options.captions.empty()) return {};
    return fs::path(beside).replace_extension(fs::path(options.captions).extension()).string();
}

void EditorOutputs::Check()
{
    // Each path is paired with the words that name it in error messages; the tests common to them
    // all wait until the list is complete.
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const std::string& path : options.timelines) {
        try {
            // Called only for its exception: a path whose format isn't known is refused now, and
            // Write looks the format up again.
            timeline::TimelineFormat::ForPath(path);
        } catch (const timeline::TimelineError& e) {
            throw ToolError(kExitUsage, e.what());
        }
        outputs.emplace_back(path, "timeline");
    }
    if (!options.map.empty()) outputs.emplace_back(options.map, "time map");
    if (!options.report.empty()) {
        ReportWriter::CheckName(options.report);
        outputs.emplace_back(options.report, "report");
    }
    if (!options.cuts.empty()) outputs.emplace_back(options.cuts, "cut list");
    if (!options.captions.empty()) {
        // Reading the captions here makes a bad file fail before the carve. The parsed captions
        // stay in the member, and Write retimes them only if it is set, so Check has to run before
        // Write.
        captions = CaptionFile::Read(options.captions);
        const std::string path = CaptionsPath();
        if (path.empty())
            throw ToolError(kExitUsage,
                            "--captions: the retimed captions are written beside the output; give -o or --timeline");
        std::error_code error;
        // The captions "talk.srt" with the output "talk.mp4" in the same folder would give
        // "talk.srt" again. This is refused whether or not force is set.
        if (fs::exists(path, error) && fs::equivalent(path, options.captions, error))
            throw ToolError(kExitUsage,
                            path +
                                ": the retimed captions would replace the captions read; give the output another name");
        outputs.emplace_back(path, "retimed captions");
    }
    // Paths are made absolute and normalised as text, so "cuts.csv" and "./cuts.csv" count as one
    // file. The media output goes in first, which makes an editor file with the same name a
    // duplicate.
    std::set<std::string> seen;
    if (!mediaOutput.empty()) seen.insert(fs::absolute(mediaOutput).lexically_normal().string());
    for (const auto& [path, what] : outputs) {
        CheckNewFile(path, what);
        if (!seen.insert(fs::absolute(path).lexically_normal().string()).second)
            throw ToolError(kExitUsage, path + ": named for two outputs; give each its own file");
    }
}

std::vector<std::string> EditorOutputs::Paths() const
{
    std::vector<std::string> paths = options.timelines;
    for (const std::string& path : {options.map, CaptionsPath(), options.report, options.cuts})
        if (!path.empty()) paths.push_back(path);
    return paths;
}

std::vector<OutputFile> EditorOutputs::Write(const CarveInput& source, const InterfaceRef<spindle::ISequence>& carved,
                                             const Kerfix::ICarveDetails& details,
                                             const Kerfix::CarveTimeMap& timeMap,
                                             const Kerfix::CarveRequest& request, const TickTime& originalDuration,
                                             std::vector<std::string>& notes) const
{
    // If a later step throws, destroying this vector removes the temporaries already written, so a
    // failed Write leaves none of them behind.
    std::vector<OutputFile> written;
    // What renders: the picture's length (the audio cuts may add up to a little less).
    const TickTime carvedDuration = exporting::SequenceExporter(carved).EndTime() - carved->GetStartTime();
    CarveMap::Settings settings;
    settings.frameRate = carved->GetVideoFrameRate();
    settings.sampleRate = carved->GetAudioFrameRate();
    settings.hasVideo = Kerfix::CarvesByPicture(carved);
    settings.originalDuration = originalDuration;
    settings.carvedDuration = carvedDuration;
    // Frame number and drop-frame flag are taken together, because the same frame reads as a
    // different timecode under each way of counting.
    if (source.StartTimecode()) {
        settings.timecodeStart = source.StartTimecode()->frame;
        settings.dropFrame = source.StartTimecode()->dropFrame;
    }
    const CarveMap map(settings, timeMap);
    const CutList::Clock clock{carved->GetVideoFrameRate(), carved->GetStartTime(), settings.timecodeStart,
                               settings.dropFrame};
    // The lambda holds a reference to map, which is declared earlier and so outlives the cut list.
    // A carve without a picture passes no picture cuts, and Markers then falls back to the
    // sound's.
    const CutList cutList(clock, settings.hasVideo ? map.VideoCuts() : std::vector<Kerfix::CarveCut>(),
                          map.AudioCuts(), [&map](const TickTime& t) { return map.Map(t); });
    if (!options.timelines.empty()) {
        // One captured timeline serves every requested format. It is trimmed to the length that
        // renders, so it doesn't run on past the carved media.
        timeline::Timeline edited = source.Capture(carved);
        edited.TrimTo(carvedDuration);
        if (source.StartTimecode())
            edited.startTimecode =
                tessera::Timecode::AtFrame(settings.timecodeStart, settings.frameRate, settings.dropFrame);
        edited.markers = cutList.Markers();
        for (const std::string& path : options.timelines) {
            std::string contents;
            try {
                // The whole text is built before a file is made, so a format that refuses the
                // timeline creates no temporary for that path.
                contents = timeline::TimelineFormat::Write(edited, timeline::TimelineFormat::ForPath(path));
            } catch (const timeline::TimelineError& e) {
                throw ToolError(kExitBadInput, path + ": " + e.what());
            }
            written.push_back(WriteTemporary(path, force, contents));
        }
    }
    if (!options.map.empty()) {
        written.push_back(WriteTemporary(options.map, force, TimeMapFile::Write(map)));
    }
    if (captions) {
        const std::string path = CaptionsPath();
        CaptionFile retimed = CaptionRetimer::Retime(
            *captions, [&map](const TickTime& t) { return map.Map(t); }, TickTime(1, settings.frameRate));
        // A non-empty answer from EndBy is passed on as a note for the user and doesn't stop the
        // run.
        if (const std::string ended = CaptionRetimer::EndBy(retimed, carvedDuration); !ended.empty())
            notes.push_back(path + ": " + ended);
        written.push_back(WriteTemporary(path, force, retimed.Write()));
    }
    if (!options.report.empty())
        written.push_back(WriteTemporary(options.report, force, Report(source, carved, details, map, request)));
    if (!options.cuts.empty()) written.push_back(WriteTemporary(options.cuts, force, cutList.Csv()));
    return written;
}

std::string EditorOutputs::Report(const CarveInput& source, const InterfaceRef<spindle::ISequence>& carved,
                                  const Kerfix::ICarveDetails& details, const CarveMap& map,
                                  const Kerfix::CarveRequest& request) const
{
    ReportWriter::Contents contents;
    contents.input = input;
    contents.output = mediaOutput;
    contents.targetDuration = request.targetDuration;
    contents.shortestStill = request.minStillDuration;
    contents.keepStills = request.keepStills;
    contents.actionCurve = details.GetActionCurve();
    contents.analysisRate = details.GetAnalysisRate();
    // Counted from the construction of this object on a steady clock, so a change of the system
    // time doesn't distort it. Outputs written after the report are not included.
    contents.secondsTaken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Without a picture there is nothing for the sound to be in step with.
    if (const Kerfix::CarveSync sync = details.GetSync(); sync.measured) {
        ReportWriter::Sync shown;
        shown.offsets = sync.frameOffsets;
        // Without a bound the field keeps its initial state, which lets the report tell a carve
        // held to a limit from one that wasn't.
        if (sync.bounded) shown.bound = float(sync.bound.ToSeconds());
        shown.worstLead = float(sync.worstLead);
        shown.worstLag = float(sync.worstLag);
        contents.sync = std::move(shown);
    }
    const std::vector<Kerfix::CarveCut> pictured = ReportWriter::CutsToPicture(map, kPicturedCuts);
    if (!pictured.empty()) {
        // The renderers are made only when there are cuts to show. One draws from a sequence made
        // from the source, the other from the carved one, so each time below must belong to its
        // own sequence.
        const ThumbnailRenderer before(source.MakeSequence(), kPictureWidth);
        const ThumbnailRenderer after(carved, kPictureWidth);
        for (const Kerfix::CarveCut& cut : pictured) {
            ReportWriter::CutPictures pictures;
            pictures.cut = cut;
            // A removal took out the slice ending at the cut; an insertion repeats the one from it.
            const bool insertion = cut.Inserts();
            // A removal at 10 s lasting 2 s is pictured from 8 s, and its second picture lies
            // where the map puts 8 s. An insertion at 10 s lasting 2 s that the map puts at 12 s
            // is pictured at 10 s in both, as the mapped time lies after the repeated slice.
            pictures.beforeTime = insertion ? cut.time : cut.time - cut.duration;
            pictures.afterTime = insertion ? map.Map(cut.time) - cut.duration : map.Map(pictures.beforeTime);
            pictures.before = before.Render(pictures.beforeTime);
            pictures.after = after.Render(pictures.afterTime);
            contents.pictures.push_back(std::move(pictures));
        }
    }
    return ReportWriter(std::move(contents), map).Write();
}

} // namespace KerfixTool
