#include "hosts/cli/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "hosts/cli/async_writer.h"
#include "hosts/cli/demo_clips.h"
#include "hosts/cli/frame_format.h"
#include "hosts/common/host_error.h"
#include "hosts/cli/html_index.h"
#include "hosts/cli/join.h"
#include "hosts/cli/media_input.h"
#include "hosts/cli/output_file.h"
#include "hosts/cli/picture_feed.h"
#include "hosts/common/plugin.h"
#include "hosts/common/timing.h"
#include "hosts/cli/contact_sheet.h"
#include "hosts/cli/progress.h"
#include "hosts/cli/render_job.h"
#include "hosts/cli/video_writer.h"
#include "hosts/cli/wave_reach.h"

namespace segue_host {

namespace {

// Pictures waiting between two stages of a render, at least: a window of
// frames in flight takes as many from each clip at once. One is enough to
// keep the stages busy (the slowest sets the pace); each more costs memory.
constexpr int kStageDepth = 1;

// Both clips opened, and positioned for one transition in frames of
// `format`.
struct Inputs {
    std::unique_ptr<ClipReader> a;
    std::unique_ptr<ClipReader> b;
    VideoFormat format{0, 0, AVRational{25, 1}, AVCOL_SPC_UNSPECIFIED};
    int64_t first = 0;  // the output frame on screen at --start
};

// `output` is null for a contact sheet.
Inputs OpenInputs(const ClipOptions& options, const OutputTarget* output, int threads) {
    Inputs inputs;
    inputs.a = std::make_unique<ClipReader>(options.from, threads);
    inputs.b = std::make_unique<ClipReader>(options.to, threads);
    const ClipReader& a = *inputs.a;
    const FirstClip first{options.from, a.width(), a.height(), a.sampleAspect(), a.frameRate(), a.colorSpace()};
    inputs.format = ChooseFrameFormat(options.size, options.fps, first, output);
    const VideoFormat& format = inputs.format;
    // The transition's frame 0 is the output frame on screen at --start;
    // clips are read from its time, at or before --start.
    inputs.first = FrameAtTime(options.start, av_q2d(format.fps));
    const double start = static_cast<double>(inputs.first) * format.fps.den / format.fps.num;
    inputs.a->Configure(format.width, format.height, format.sampleAspect, format.colorSpace, start);
    inputs.b->Configure(format.width, format.height, format.sampleAspect, format.colorSpace, start);
    return inputs;
}

// Names from a plug-in become file names only through this, so that no
// name can reach outside the demo folder or clash with another.
std::string FileStem(const std::string& name, int index, std::set<std::string>& taken) {
    std::string stem;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        stem += plain ? c : '_';
    }
    if (stem.empty() || stem == "index" || stem.size() > 64 || taken.count(stem) != 0)
        stem = "transition-" + std::to_string(index);
    taken.insert(stem);
    return stem;
}

// The demo's clips are the same for every transition: drawn once.
struct DemoFrames {
    std::vector<Picture> a;
    std::vector<Picture> b;

    DemoFrames(int width, int height, const std::vector<double>& times) {
        for (double seconds : times) {
            a.emplace_back(width, height);
            b.emplace_back(width, height);
            DrawDemoFrame(DemoClip::kTestPattern, seconds, a.back());
            DrawDemoFrame(DemoClip::kShapes, seconds, b.back());
        }
    }
    void Fetch(int index, Picture& outA, Picture& outB) const {
        CopyPicture(a[static_cast<std::size_t>(index)], outA);
        CopyPicture(b[static_cast<std::size_t>(index)], outB);
    }
};

void EnsureFolder(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw HostError("cannot write to " + folder + ": it is not a folder");
        return;
    }
    if (mkdir(folder.c_str(), 0777) != 0) throw HostError("cannot create " + folder + ": " + std::strerror(errno));
}

}  // namespace

std::string PluginPath(const CommonOptions& common) {
    return common.plugin.empty() ? DefaultPluginPath(nullptr, {".", SEGUE_PLUGIN_FROM_BINDIR}) : common.plugin;
}

void RunList(const CommonOptions& common) {
    Plugin plugin(PluginPath(common));
    std::printf("%s\n", plugin.type().c_str());
    std::size_t nameWidth = 4;
    for (const Transition& transition : plugin.transitions())
        if (transition.name.size() > nameWidth) nameWidth = transition.name.size();
    std::printf("%-5s  %-*s  %s\n", "index", static_cast<int>(nameWidth), "name", "id");
    for (const Transition& transition : plugin.transitions())
        std::printf("%-5d  %-*s  %s\n", transition.index, static_cast<int>(nameWidth), transition.name.c_str(),
                    transition.id.c_str());
}

void RunRender(const CommonOptions& common, const ClipOptions& options) {
    Plugin plugin(PluginPath(common));
    const Transition& transition = plugin.Find(options.transition);
    const OutputTarget output(options.output);
    CheckVideoOutput(output);
    CheckOutputPath(options.output, common.overwrite, {options.from, options.to});
    CheckSizeOption(options.size, output);
    Inputs inputs = OpenInputs(options, &output, common.threads);
    VideoFormat format = inputs.format;
    format.threads = common.threads;
    const int count = FrameCount(options.duration, av_q2d(format.fps));

    // Decoding each clip, rendering and encoding run on threads of their
    // own with short queues between them, so that the wall time is that of
    // the slowest stage rather than of all of them one after another.
    const int depth = std::max(kStageDepth, FramesInFlight(common.jobs, format.width, format.height));
    AsyncWriter writer(OpenVideoWriter(output, format, common.overwrite), depth);
    // Frame i lies on the output's frame grid, i frames after the one on
    // screen at --start, as in every host; a clip of another rate gives the
    // frame it has on screen then.
    auto clipFeed = [&](ClipReader& clip) {
        return [&inputs, &format, &clip](int index, Picture& out) {
            double seconds = static_cast<double>(inputs.first + index) * format.fps.den / format.fps.num;
            clip.FrameAt(seconds, out);
        };
    };
    PictureFeed feedA(format.width, format.height, count, depth, clipFeed(*inputs.a));
    PictureFeed feedB(format.width, format.height, count, depth, clipFeed(*inputs.b));
    RenderPlan plan{transition.render, format.width, format.height, options.duration,
                    EvenPositions(options.duration, count), common.jobs};
    if (transition.name == kWaveName && !common.quiet)
        WarnIfWaveEndsShort(format.width, format.height, options.duration, plan.positions.back(), "--duration");
    Progress progress(transition.name, count, !common.quiet);
    RenderFrames(
        plan,
        [&](int, Picture& a, Picture& b) {
            feedA.Next(a);
            feedB.Next(b);
        },
        [&](int, Picture& frame) { writer.WriteSwapping(frame); }, progress);
    writer.Finish();
    progress.Done();
}

void RunSheet(const CommonOptions& common, const SheetOptions& options) {
    Plugin plugin(PluginPath(common));
    const Transition& transition = plugin.Find(options.clip.transition);
    if (OutputTarget(options.clip.output).extension != ".png")
        throw HostError("cannot write " + options.clip.output + ": a contact sheet is a .png file");
    CheckOutputPath(options.clip.output, common.overwrite, {options.clip.from, options.clip.to});
    Inputs inputs = OpenInputs(options.clip, nullptr, common.threads);
    SheetLayout layout = PlanSheet(inputs.format.width, inputs.format.height, options.frames, options.columns);
    ContactSheet sheet(layout, inputs.format.colorSpace);
    RenderPlan plan{transition.render, inputs.format.width, inputs.format.height, options.clip.duration,
                    EvenPositions(options.clip.duration, options.frames), common.jobs};
    Progress progress(transition.name, options.frames, !common.quiet);
    RenderFrames(
        plan,
        [&](int index, Picture& a, Picture& b) {
            double seconds = options.clip.start + plan.positions[static_cast<std::size_t>(index)];
            inputs.a->FrameAt(seconds, a);
            inputs.b->FrameAt(seconds, b);
        },
        [&](int index, const Picture& frame) { sheet.Place(index, frame); }, progress);
    WriteFileAtomically(options.clip.output, sheet.EncodePng(), common.overwrite);
    progress.Done();
}

void RunDemo(const CommonOptions& common, const std::string& folder) {
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    constexpr int kPreviewWidth = 480;
    constexpr int kPreviewHeight = 270;
    constexpr AVRational kFps{25, 1};
    constexpr double kDuration = 2.0;
    constexpr int kSheetFrames = 12;
    const std::string kReel = "reel.mp4";

    Plugin plugin(PluginPath(common));
    EnsureFolder(folder);
    // A file of the demo folder.
    auto in = [&folder](const std::string& name) { return (std::filesystem::path(folder) / name).string(); };
    std::set<std::string> taken = {"reel"};
    std::vector<IndexEntry> entries;
    for (const Transition& transition : plugin.transitions()) {
        std::string stem = FileStem(transition.name, transition.index, taken);
        entries.push_back(IndexEntry{transition.name, transition.id, stem + ".mp4", stem + "-preview.png",
                                     stem + "-sheet.png"});
    }
    // Refuse before rendering anything rather than halfway through.
    for (const IndexEntry& entry : entries) {
        CheckOutputPath(in(entry.video), common.overwrite);
        CheckOutputPath(in(entry.preview), common.overwrite);
        CheckOutputPath(in(entry.sheet), common.overwrite);
    }
    CheckOutputPath(in("index.html"), common.overwrite);
    CheckOutputPath(in(kReel), common.overwrite);

    const int count = FrameCount(kDuration, av_q2d(kFps));
    std::vector<double> videoTimes;
    for (int i = 0; i < count; ++i) videoTimes.push_back(static_cast<double>(i) * kFps.den / kFps.num);
    const DemoFrames videoFrames(kWidth, kHeight, videoTimes);
    const DemoFrames sheetFrames(kWidth, kHeight, EvenPositions(kDuration, kSheetFrames));

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Transition& transition = plugin.transitions()[i];
        const IndexEntry& entry = entries[i];
        VideoFormat videoFormat(kWidth, kHeight, kFps, AVCOL_SPC_BT709);
        videoFormat.threads = common.threads;
        VideoFormat previewFormat(kPreviewWidth, kPreviewHeight, kFps, AVCOL_SPC_BT709);
        previewFormat.threads = common.threads;
        std::unique_ptr<VideoWriter> video =
            OpenVideoWriter(OutputTarget(in(entry.video)), videoFormat, common.overwrite);
        std::unique_ptr<VideoWriter> preview =
            OpenVideoWriter(OutputTarget(in(entry.preview)), previewFormat, common.overwrite);
        RenderPlan plan{transition.render, kWidth, kHeight, kDuration, EvenPositions(kDuration, count), common.jobs};
        {
            Progress progress(transition.name, count + kSheetFrames, !common.quiet);
            RenderFrames(
                plan,
                [&](int index, Picture& a, Picture& b) { videoFrames.Fetch(index, a, b); },
                [&](int, const Picture& frame) {
                    video->Write(frame);
                    preview->Write(frame);
                },
                progress);
            video->Finish();
            preview->Finish();

            SheetLayout layout = PlanSheet(kWidth, kHeight, kSheetFrames, 0);
            ContactSheet sheet(layout, AVCOL_SPC_BT709);
            RenderPlan sheetPlan{transition.render, kWidth, kHeight, kDuration,
                                 EvenPositions(kDuration, kSheetFrames), common.jobs};
            RenderFrames(
                sheetPlan,
                [&](int index, Picture& a, Picture& b) { sheetFrames.Fetch(index, a, b); },
                [&](int index, const Picture& frame) { sheet.Place(index, frame); }, progress);
            WriteFileAtomically(in(entry.sheet), sheet.EncodePng(), common.overwrite);
        }
    }
    WriteDemoReel(common, plugin, in(kReel), kWidth, kHeight, kFps);
    // The live gallery's stills: both clips halfway through the transition.
    GalleryStills gallery{Picture(kPreviewWidth, kPreviewHeight), Picture(kPreviewWidth, kPreviewHeight)};
    DrawDemoFrame(DemoClip::kTestPattern, kDuration / 2, gallery.a);
    DrawDemoFrame(DemoClip::kShapes, kDuration / 2, gallery.b);
    WriteFileAtomically(in("index.html"), BuildIndexHtml(plugin.type(), entries, kReel, &gallery), common.overwrite);
    if (!common.quiet)
        std::printf("%zu transitions rendered into %s; open %s\n", entries.size(), folder.c_str(),
                    in("index.html").c_str());
}

}  // namespace segue_host
