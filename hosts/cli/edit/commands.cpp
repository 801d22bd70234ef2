#include "hosts/cli/edit/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "hosts/cli/output/async_writer.h"
#include "hosts/cli/edit/frame_format.h"
#include "hosts/common/host_error.h"
#include "hosts/cli/input/clip_reader.h"
#include "hosts/cli/output/output_file.h"
#include "hosts/cli/input/picture_feed.h"
#include "hosts/common/plugin.h"
#include "hosts/common/timing.h"
#include "hosts/cli/output/contact_sheet.h"
#include "hosts/cli/ui/progress.h"
#include "hosts/cli/edit/render_job.h"
#include "hosts/cli/output/video_writer.h"
#include "hosts/cli/edit/wave_reach.h"

namespace segue_host::cli {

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
Inputs OpenInputs(const ClipOptions& options, const OutputTarget* output, const CommonOptions& common) {
    Inputs inputs;
    inputs.a = std::make_unique<ClipReader>(options.from, common.threads);
    inputs.b = std::make_unique<ClipReader>(options.to, common.threads);
    inputs.a->Probe();
    inputs.b->Probe();
    const ClipReader& a = *inputs.a;
    const FirstClip first{options.from, a.width(), a.height(), a.sampleAspect(), a.frameRate(), a.colorSpace(),
                          a.hdr()};
    inputs.format = ChooseFrameFormat(options.size, options.fps, first, output);
    const VideoFormat& format = inputs.format;
    // The transition's frame 0 is the output frame on screen at --start;
    // clips are read from its time, at or before --start.
    inputs.first = FrameAtTime(options.start, av_q2d(format.fps));
    const double start = FrameSeconds(inputs.first, format.fps.num, format.fps.den);
    inputs.a->Configure(PicturesFor(format), start, common.verbose);
    inputs.b->Configure(PicturesFor(format), start, common.verbose);
    return inputs;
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
    Inputs inputs = OpenInputs(options, &output, common);
    VideoFormat format = inputs.format;
    format.threads = common.threads;
    const int count = FrameCount(options.duration, av_q2d(format.fps));

    // Decoding each clip, rendering and encoding run on threads of their
    // own with short queues between them, so that the wall time is that of
    // the slowest stage rather than of all of them one after another.
    const int depth = std::max(kStageDepth, FramesInFlight(common.jobs, format.width, format.height));
    RenderPlan plan{transition.render, format.width, format.height, options.duration,
                    EvenPositions(options.duration, count), common.jobs};
    if (transition.name == kWaveName && !common.quiet)
        WarnIfWaveEndsShort(format.width, format.height, options.duration, plan.positions.back(), "--duration");
    // Before the stages' threads, so that it outlives them on every way
    // out: they may still warn while the others are stopped.
    Progress progress(transition.name, count, !common.quiet);
    AsyncWriter writer(OpenVideoWriter(output, format, common.overwrite), depth);
    // Frame i lies on the output's frame grid, i frames after the one on
    // screen at --start, as in every host; a clip of another rate gives the
    // frame it has on screen then.
    auto clipFeed = [&](ClipReader& clip) {
        return [&inputs, &format, &clip](int index, Picture& out) {
            const double seconds = FrameSeconds(inputs.first + index, format.fps.num, format.fps.den);
            clip.FrameAt(seconds, out);
        };
    };
    PictureFeed feedA(format.width, format.height, count, depth, clipFeed(*inputs.a));
    PictureFeed feedB(format.width, format.height, count, depth, clipFeed(*inputs.b));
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
    Inputs inputs = OpenInputs(options.clip, nullptr, common);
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

}  // namespace segue_host::cli
