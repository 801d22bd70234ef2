/*
 * Carries out the tool's commands: listing a plug-in's transitions, rendering one between two
 * clips, drawing one as a contact sheet, and filling a folder with a demo of them all. Those that
 * render load the plug-in, check the output paths before any rendering, and give RenderFrames a
 * plan with one callback that supplies both source pictures and one that takes the result. A
 * render decodes and encodes on other threads through two feeds and an asynchronous writer, while
 * the sheet and the demo's transitions do this work inside the callbacks. Failures are thrown as
 * HostError, and progress is marked done only after the output is finished.
 */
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

// The longest side accepted, whether it comes from --size or from a clip.
constexpr int kMaxSide = 16384;
// Pictures waiting between two stages of a render, at least: a window of
// frames in flight takes as many from each clip at once. One is enough to
// keep the stages busy (the slowest sets the pace); each more costs memory.
constexpr int kStageDepth = 1;

// Both clips opened, sized and positioned for one transition.
struct Inputs {
    // `a` is the clip the transition leaves and `b` the one it arrives at. The size, rate and
    // colour space below are shared: both clips are converted to them.
    std::unique_ptr<ClipReader> a;
    std::unique_ptr<ClipReader> b;
    int width = 0;
    int height = 0;
    AVRational fps{25, 1};
    int64_t first = 0;  // the output frame on screen at --start
    AVRational sampleAspect{1, 1};
    int colorSpace = AVCOL_SPC_UNSPECIFIED;

    VideoFormat Format() const { return VideoFormat{width, height, fps, colorSpace, sampleAspect}; }
};

// The first clip decides whatever the options leave open, and the second is fitted to it. With
// --size the sample aspect stays 1:1, since it is taken from the clip only along with the clip's
// size.
Inputs OpenInputs(const ClipOptions& options, bool evenSize, int threads) {
    Inputs inputs;
    inputs.a = std::make_unique<ClipReader>(options.from, threads);
    inputs.b = std::make_unique<ClipReader>(options.to, threads);
    if (!options.size.empty()) {
        ParseSize(options.size, inputs.width, inputs.height);
    } else {
        inputs.width = inputs.a->width();
        inputs.height = inputs.a->height();
        inputs.sampleAspect = inputs.a->sampleAspect();
        // 4:2:0 codecs want even sizes: a clip of odd size is cropped by
        // scaling one sample less rather than refused.
        if (evenSize) {
            // 1919 becomes 1918. A side of 1 is left alone, as one less would be no picture at
            // all.
            if (inputs.width % 2 != 0 && inputs.width > 1) --inputs.width;
            if (inputs.height % 2 != 0 && inputs.height > 1) --inputs.height;
        }
        // A size from --size needs no such check, because ParseSize has already held it to the
        // same limit.
        CheckFrameSize(inputs.width, inputs.height, options.from);
    }
    if (options.fps > 0.0) {
        // A close fraction with terms up to 1001000, so 29.97 becomes 2997/100. Without --fps and
        // with a clip that has no rate, the default of 25/1 stands.
        inputs.fps = av_d2q(options.fps, 1001000);
    } else if (inputs.a->frameRate().num > 0) {
        inputs.fps = inputs.a->frameRate();
    }
    inputs.colorSpace = WorkingColorSpace(inputs.a->colorSpace(), inputs.height);
    // The transition's frame 0 is the output frame on screen at --start;
    // clips are read from its time, at or before --start.
    inputs.first = FrameAtTime(options.start, av_q2d(inputs.fps));
    // Computed back from the frame number, not taken from --start, so that it lies on the frame
    // grid: frame 25 at 25 fps is read from 1.0 s.
    const double start = static_cast<double>(inputs.first) * inputs.fps.den / inputs.fps.num;
    inputs.a->Configure(inputs.width, inputs.height, inputs.sampleAspect, inputs.colorSpace, start);
    inputs.b->Configure(inputs.width, inputs.height, inputs.sampleAspect, inputs.colorSpace, start);
    return inputs;
}

// Names from a plug-in become file names only through this, so that no
// name can reach outside the demo folder or clash with another.
std::string FileStem(const std::string& name, int index, std::set<std::string>& taken) {
    // Each byte outside letters, digits, '_' and '-' becomes '_', which takes care of slashes and
    // dots: "Cross/Fade" gives "Cross_Fade". A non-ASCII character gives one '_' for each of its
    // bytes.
    std::string stem;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        stem += plain ? c : '_';
    }
    // "index" is kept for index.html. A second transition named "wipe" with index 7 becomes
    // "transition-7".
    if (stem.empty() || stem == "index" || stem.size() > 64 || taken.count(stem) != 0)
        stem = "transition-" + std::to_string(index);
    taken.insert(stem);
    return stem;
}

// The demo's clips are the same for every transition: drawn once.
struct DemoFrames {
    // Picture i of both lists belongs to times[i], so an index passed to Fetch means a place in
    // that list and not a frame number of some video.
    std::vector<Picture> a;
    std::vector<Picture> b;

    DemoFrames(int width, int height, const std::vector<double>& times) {
        for (double seconds : times) {
            // Made in place and then drawn into, which avoids copying a full picture.
            a.emplace_back(width, height);
            b.emplace_back(width, height);
            DrawDemoFrame(DemoClip::kTestPattern, seconds, a.back());
            DrawDemoFrame(DemoClip::kShapes, seconds, b.back());
        }
    }
    // Copies rather than moves, because the same pictures serve the next transition again.
    void Fetch(int index, Picture& outA, Picture& outB) const {
        CopyPicture(a[static_cast<std::size_t>(index)], outA);
        CopyPicture(b[static_cast<std::size_t>(index)], outB);
    }
};

// An existing folder is fine and may hold files. Only the last part of the path is created, so
// mkdir fails when the parent is missing.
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

// Keeps what the clip declares and otherwise goes by the usual split between SD and HD: 480 lines
// give SMPTE 170M, 720 and above give BT.709. OpenInputs passes the output's height, so --size can
// change the answer for an untagged clip.
int WorkingColorSpace(int clipSpace, int height) {
    if (clipSpace != AVCOL_SPC_UNSPECIFIED) return clipSpace;
    return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

void CheckFrameSize(int width, int height, const std::string& clip) {
    if (width > kMaxSide || height > kMaxSide)
        throw HostError(clip + " is larger than " + std::to_string(kMaxSide) + " samples: give --size");
}

// Takes plain decimal digits around a lower-case 'x'. The text is split at the first 'x', so
// "640x360x2" fails on the second 'x' as a character that is no digit.
void ParseSize(const std::string& text, int& width, int& height) {
    const std::string wanted = "--size: '" + text + "' is not WxH with both sides 1 to " + std::to_string(kMaxSide);
    const std::size_t x = text.find('x');
    if (x == std::string::npos) throw HostError(wanted);
    auto side = [&](const std::string& digits) {
        // The limit of five digits comes before std::stoi, which therefore cannot overflow; 99999
        // gets through here and is refused by the range check below.
        if (digits.empty() || digits.size() > 5) throw HostError(wanted);
        for (char c : digits)
            if (c < '0' || c > '9') throw HostError(wanted);
        const int value = std::stoi(digits);
        if (value < 1 || value > kMaxSide) throw HostError(wanted);
        return value;
    };
    width = side(text.substr(0, x));
    height = side(text.substr(x + 1));
}

void RunList(const CommonOptions& common) {
    Plugin plugin(PluginPath(common));
    std::printf("%s\n", plugin.type().c_str());
    // 4 is the length of the heading "name". The longest name sets the column's width, so the
    // names are gone through once before anything in the table is printed.
    std::size_t nameWidth = 4;
    for (const Transition& transition : plugin.transitions())
        if (transition.name.size() > nameWidth) nameWidth = transition.name.size();
    std::printf("%-5s  %-*s  %s\n", "index", static_cast<int>(nameWidth), "name", "id");
    for (const Transition& transition : plugin.transitions())
        std::printf("%-5d  %-*s  %s\n", transition.index, static_cast<int>(nameWidth), transition.name.c_str(),
                    transition.id.c_str());
}

// Checks run from cheap to costly: the transition, the output's type and path and a given --size
// are settled before the clips are opened, and the clips' own size and rate before the writer is.
void RunRender(const CommonOptions& common, const ClipOptions& options) {
    Plugin plugin(PluginPath(common));
    const Transition& transition = plugin.Find(options.transition);
    if (!IsVideoOutput(options.output)) {
        throw HostError("cannot write " + options.output + ": unknown output type '" +
                        OutputExtension(options.output) + "' (use .y4m, .mp4, .mkv, .webm, .png, .gif or -)");
    }
    CheckOutputPath(options.output, common.overwrite, {options.from, options.to});
    if (!options.size.empty()) {
        int width = 0;
        int height = 0;
        ParseSize(options.size, width, height);
        CheckOutputSize(options.output, width, height, "--size " + options.size);
    }
    Inputs inputs = OpenInputs(options, OutputNeedsEvenSize(options.output), common.threads);
    // Without --size the size is known only now, and the message names the clip it came from.
    if (options.size.empty()) CheckOutputSize(options.output, inputs.width, inputs.height, options.from);
    CheckOutputRate(options.output, inputs.fps, options.fps > 0.0 ? "--fps" : options.from);
    const int count = FrameCount(options.duration, av_q2d(inputs.fps));

    VideoFormat format = inputs.Format();
    format.threads = common.threads;
    // Decoding each clip, rendering and encoding run on threads of their
    // own with short queues between them, so that the wall time is that of
    // the slowest stage rather than of all of them one after another.
    const int depth = std::max(kStageDepth, FramesInFlight(common.jobs, inputs.width, inputs.height));
    // The writer is opened here, before any picture is decoded, so an output that cannot be opened
    // costs no rendering.
    AsyncWriter writer(OpenVideoWriter(options.output, format, common.overwrite), depth);
    // Frame i lies on the output's frame grid, i frames after the one on
    // screen at --start, as in every host; a clip of another rate gives the
    // frame it has on screen then.
    auto clipFeed = [&](ClipReader& clip) {
        return [&inputs, &clip](int index, Picture& out) {
            // With first = 25 at 25 fps, index 10 asks for 35 / 25 = 1.4 s. Each time is worked
            // out from the frame number, so rounding errors do not add up over a long render.
            double seconds = static_cast<double>(inputs.first + index) * inputs.fps.den / inputs.fps.num;
            clip.FrameAt(seconds, out);
        };
    };
    // The feeds' threads read through references to `inputs`, so it must be declared before them
    // and outlive them. Each clip has a reader of its own, which lets the two be decoded at the
    // same time.
    PictureFeed feedA(inputs.width, inputs.height, count, depth, clipFeed(*inputs.a));
    PictureFeed feedB(inputs.width, inputs.height, count, depth, clipFeed(*inputs.b));
    // The plan gives each frame its place within the duration, separately from the clip times that
    // the feeds compute.
    RenderPlan plan{transition.render, inputs.width, inputs.height, options.duration,
                    EvenPositions(options.duration, count), common.jobs};
    if (transition.name == kWaveName && !common.quiet)
        WarnIfWaveEndsShort(inputs.width, inputs.height, options.duration, plan.positions.back(), "--duration");
    Progress progress(transition.name, count, !common.quiet);
    RenderFrames(
        plan,
        [&](int, Picture& a, Picture& b) {
            // The index is ignored: the feeds give their pictures in frame order, so this relies
            // on being called once for each frame, in order. Both must be advanced together, or
            // the clips would drift apart.
            feedA.Next(a);
            feedB.Next(b);
        },
        [&](int, Picture& frame) { writer.WriteSwapping(frame); }, progress);
    // Waits for the queued frames and brings up a failure of the encoding thread. Leaving before
    // this, as an exception does, destroys the inner writer unfinished.
    writer.Finish();
    progress.Done();
}

void RunSheet(const CommonOptions& common, const SheetOptions& options) {
    Plugin plugin(PluginPath(common));
    const Transition& transition = plugin.Find(options.clip.transition);
    // A render picks its format by extension, but a sheet is always encoded as PNG, so another
    // ending would not match the contents.
    if (OutputExtension(options.clip.output) != ".png")
        throw HostError("cannot write " + options.clip.output + ": a contact sheet is a .png file");
    CheckOutputPath(options.clip.output, common.overwrite, {options.clip.from, options.clip.to});
    // A PNG can have sides of odd length, so the clip's size is kept as it is.
    Inputs inputs = OpenInputs(options.clip, false, common.threads);
    SheetLayout layout = PlanSheet(inputs.width, inputs.height, options.frames, options.columns);
    ContactSheet sheet(layout, inputs.colorSpace);
    RenderPlan plan{transition.render, inputs.width, inputs.height, options.clip.duration,
                    EvenPositions(options.clip.duration, options.frames), common.jobs};
    Progress progress(transition.name, options.frames, !common.quiet);
    RenderFrames(
        plan,
        [&](int index, Picture& a, Picture& b) {
            // The sheet samples the clips at exact positions after --start rather than on the
            // output's frame grid, as it shows a few moments spread over the duration.
            double seconds = options.clip.start + plan.positions[static_cast<std::size_t>(index)];
            inputs.a->FrameAt(seconds, a);
            inputs.b->FrameAt(seconds, b);
        },
        [&](int index, const Picture& frame) { sheet.Place(index, frame); }, progress);
    // The sheet is encoded whole in memory first, so a render that fails leaves no file behind.
    WriteFileAtomically(options.clip.output, sheet.EncodePng(), common.overwrite);
    progress.Done();
}

// Works in passes: names and checks for all files, the source pictures, each transition's video,
// preview and sheet, then the reel and the index page.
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
    // Taken in advance, so that a transition named "reel" gets another stem and does not collide
    // with the reel's own file.
    std::set<std::string> taken = {"reel"};
    std::vector<IndexEntry> entries;
    // Entries are added in the plug-in's order, and the rendering loop below depends on that: it
    // pairs entry i with transition i.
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
    // Drawn before the loop and kept in memory for the whole run. The sheet needs a set of its own
    // because its 12 pictures fall at other times than the video's frames.
    const DemoFrames videoFrames(kWidth, kHeight, videoTimes);
    const DemoFrames sheetFrames(kWidth, kHeight, EvenPositions(kDuration, kSheetFrames));

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Transition& transition = plugin.transitions()[i];
        const IndexEntry& entry = entries[i];
        VideoFormat videoFormat(kWidth, kHeight, kFps, AVCOL_SPC_BT709);
        videoFormat.threads = common.threads;
        VideoFormat previewFormat(kPreviewWidth, kPreviewHeight, kFps, AVCOL_SPC_BT709);
        previewFormat.threads = common.threads;
        std::unique_ptr<VideoWriter> video = OpenVideoWriter(in(entry.video), videoFormat, common.overwrite);
        // The preview is given the same 1280x720 frames as the video, although its own format is
        // 480x270.
        std::unique_ptr<VideoWriter> preview = OpenVideoWriter(in(entry.preview), previewFormat, common.overwrite);
        RenderPlan plan{transition.render, kWidth, kHeight, kDuration, EvenPositions(kDuration, count), common.jobs};
        {
            // One bar covers both renders of a transition, so its total is the video's frames plus
            // the 12 of the sheet.
            Progress progress(transition.name, count + kSheetFrames, !common.quiet);
            RenderFrames(
                plan,
                [&](int index, Picture& a, Picture& b) { videoFrames.Fetch(index, a, b); },
                [&](int, const Picture& frame) {
                    // Both writers run inside the callback, with no queue between, so a frame is
                    // handed to each of them before the callback returns.
                    video->Write(frame);
                    preview->Write(frame);
                },
                progress);
            // Both files are finished before the sheet is begun, so a failure there leaves the
            // video and preview complete.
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
    // Half of 2.0 s, so both stills show their clip at 1.0 s. They are drawn directly at the
    // preview's size and not scaled down from the video's frames.
    DrawDemoFrame(DemoClip::kTestPattern, kDuration / 2, gallery.a);
    DrawDemoFrame(DemoClip::kShapes, kDuration / 2, gallery.b);
    // Written last: the page appears only when the files it points to are there, and a run that
    // fails earlier writes no index.
    WriteFileAtomically(in("index.html"), BuildIndexHtml(plugin.type(), entries, kReel, &gallery), common.overwrite);
    if (!common.quiet)
        std::printf("%zu transitions rendered into %s; open %s\n", entries.size(), folder.c_str(),
                    in("index.html").c_str());
}

}  // namespace segue_host
