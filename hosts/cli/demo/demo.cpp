#include "hosts/cli/demo/demo.h"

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

#include "hosts/cli/output/async_writer.h"
#include "hosts/cli/output/contact_sheet.h"
#include "hosts/cli/demo/clips.h"
#include "hosts/cli/demo/page.h"
#include "hosts/cli/edit/edit_timeline.h"
#include "hosts/cli/output/output_file.h"
#include "hosts/cli/ui/progress.h"
#include "hosts/cli/edit/render_job.h"
#include "hosts/cli/output/video_writer.h"
#include "hosts/cli/edit/wave_reach.h"
#include "hosts/common/host_error.h"
#include "hosts/common/plugin.h"
#include "hosts/common/timing.h"

namespace segue_host::cli {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The animated previews, and the live gallery's stills.
constexpr int kPreviewWidth = 480;
constexpr int kPreviewHeight = 270;
constexpr AVRational kFps{25, 1};
constexpr double kDuration = 2.0;
constexpr int kSheetFrames = 12;
constexpr const char* kReel = "reel.mp4";
// In the reel, each piece of a clip shows alone for this long between its
// two cuts.
constexpr double kReelSoloSeconds = 0.4;
// Long enough for any real name, short enough for any file system with the
// suffixes added.
constexpr std::size_t kMaxStem = 64;

// Names from a plug-in become file names only through this, so that no
// name can reach outside the demo folder or clash with another.
std::string FileStem(const std::string& name, int index, std::set<std::string>& taken) {
    std::string stem;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        stem += plain ? c : '_';
    }
    if (stem.empty() || stem == "index" || stem.size() > kMaxStem || taken.count(stem) != 0)
        stem = "transition-" + std::to_string(index);
    taken.insert(stem);
    return stem;
}

// The demo's clips are the same for every transition: drawn once.
struct DemoFrames {
    std::vector<Picture> a;
    std::vector<Picture> b;

    explicit DemoFrames(const std::vector<double>& times) {
        for (double seconds : times) {
            a.emplace_back(kWidth, kHeight);
            b.emplace_back(kWidth, kHeight);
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

// Each cut of the reel is long enough for every transition to end on B:
// 1 s, or more for a wave, whose disc takes its time to cover the frame; a
// whole number of frames.
double ReelCutSeconds(const Plugin& plugin) {
    double seconds = 1.0;
    for (const Transition& transition : plugin.transitions())
        if (transition.name == kWaveName) seconds = std::max(seconds, WaveCoverSeconds(kWidth, kHeight));
    const double frameSeconds = av_q2d(av_inv_q(kFps));
    return std::ceil(seconds / frameSeconds - 1e-9) * frameSeconds;
}

// The two clips in turn, each cut one of the plug-in's transitions in table
// order, as one H.264 video at `path`.
void WriteReel(const CommonOptions& common, const Plugin& plugin, const std::string& path, double cutSeconds) {
    const std::size_t cuts = plugin.transitions().size();
    if (cuts == 0) return;
    std::vector<int64_t> lengths(cuts + 1, ClipFrameCount(2 * cutSeconds + kReelSoloSeconds, kFps));
    std::vector<std::string> names;
    for (std::size_t k = 0; k <= cuts; ++k) names.push_back(k % 2 == 0 ? "colour bars" : "shapes");
    const EditPlan plan = PlanEdit(lengths, names, cutSeconds, kFps);
    std::vector<EditClip> clips;
    for (std::size_t k = 0; k <= cuts; ++k) {
        EditClip clip;
        clip.name = names[k];
        // Each piece of a clip goes on where the time line is, so the
        // motion runs on across the cuts.
        const double offset = static_cast<double>(plan.starts[k]) * kFps.den / kFps.num;
        const DemoClip which = k % 2 == 0 ? DemoClip::kTestPattern : DemoClip::kShapes;
        clip.frameAt = [which, offset](double seconds, Picture& out) { DrawDemoFrame(which, offset + seconds, out); };
        clips.push_back(std::move(clip));
    }
    std::vector<TransRenderProc> renders;
    for (const Transition& transition : plugin.transitions()) renders.push_back(transition.render);
    VideoFormat format(kWidth, kHeight, kFps, AVCOL_SPC_BT709);
    format.encoder = "libx264";  // what browsers play
    format.threads = common.threads;
    std::unique_ptr<VideoWriter> writer =
        std::make_unique<AsyncWriter>(OpenVideoWriter(OutputTarget(path), format, common.overwrite), kWriterQueueDepth);
    Progress progress("reel", static_cast<int>(plan.totalFrames), !common.quiet);
    EditRender edit{&plan, renders, kWidth, kHeight, common.jobs, AudioCurve::kEqualPower};
    RenderEdit(edit, clips, *writer, progress);
    writer->Finish();
    progress.Done();
}

}  // namespace

void RunDemo(const CommonOptions& common, const std::string& folder) {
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
    if (HasStudioPage()) CheckOutputPath(in(kStudioPage), common.overwrite);
    CheckOutputPath(in(kReel), common.overwrite);

    const int count = FrameCount(kDuration, av_q2d(kFps));
    std::vector<double> videoTimes;
    for (int i = 0; i < count; ++i) videoTimes.push_back(static_cast<double>(i) * kFps.den / kFps.num);
    const DemoFrames videoFrames(videoTimes);
    const DemoFrames sheetFrames(EvenPositions(kDuration, kSheetFrames));
    VideoFormat videoFormat(kWidth, kHeight, kFps, AVCOL_SPC_BT709);
    videoFormat.threads = common.threads;
    VideoFormat previewFormat(kPreviewWidth, kPreviewHeight, kFps, AVCOL_SPC_BT709);
    previewFormat.threads = common.threads;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Transition& transition = plugin.transitions()[i];
        const IndexEntry& entry = entries[i];
        std::unique_ptr<VideoWriter> video =
            OpenVideoWriter(OutputTarget(in(entry.video)), videoFormat, common.overwrite);
        std::unique_ptr<VideoWriter> preview =
            OpenVideoWriter(OutputTarget(in(entry.preview)), previewFormat, common.overwrite);
        RenderPlan plan{transition.render, kWidth, kHeight, kDuration, EvenPositions(kDuration, count), common.jobs};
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
        RenderPlan sheetPlan{transition.render, kWidth, kHeight, kDuration, EvenPositions(kDuration, kSheetFrames),
                             common.jobs};
        RenderFrames(
            sheetPlan,
            [&](int index, Picture& a, Picture& b) { sheetFrames.Fetch(index, a, b); },
            [&](int index, const Picture& frame) { sheet.Place(index, frame); }, progress);
        WriteFileAtomically(in(entry.sheet), sheet.EncodePng(), common.overwrite);
    }
    const double cutSeconds = ReelCutSeconds(plugin);
    WriteReel(common, plugin, in(kReel), cutSeconds);
    // The live gallery's stills: both clips halfway through the transition.
    GalleryStills gallery{Picture(kPreviewWidth, kPreviewHeight), Picture(kPreviewWidth, kPreviewHeight)};
    DrawDemoFrame(DemoClip::kTestPattern, kDuration / 2, gallery.a);
    DrawDemoFrame(DemoClip::kShapes, kDuration / 2, gallery.b);
    const DemoPage page{plugin.type(), entries, kWidth, kHeight, kFps, kDuration, kReel, cutSeconds, &gallery};
    if (HasStudioPage()) WriteFileAtomically(in(kStudioPage), BuildStudioHtml(page), common.overwrite);
    WriteFileAtomically(in("index.html"), BuildIndexHtml(page), common.overwrite);
    if (!common.quiet)
        std::printf("%zu transitions rendered into %s; open %s\n", entries.size(), folder.c_str(),
                    in("index.html").c_str());
}

}  // namespace segue_host::cli
