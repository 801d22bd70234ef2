// seguetransition driven by Debian's gst-launch-1.0 and gst-inspect-1.0, with
// inputs made by ffmpeg and its frames compared with `segue render`'s.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/y4m_reader.h"

namespace {

namespace fs = std::filesystem;
using segue_test::ReadFile;
using segue_test::RunProgram;
using segue_test::RunResult;
using segue_test::Y4m;

const char* const kTransitions[] = {"fade", "wave", "h_random_line", "v_random_line", "drop_bounce"};

struct Size {
    int width;
    int height;
};

std::string SizeName(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// One I420 frame laid out as `info` says, its planes packed.
std::string Repack(const GstVideoInfo& info, const char* data) {
    std::string frame;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = GST_VIDEO_INFO_COMP_WIDTH(&info, plane);
        for (int row = 0; row < GST_VIDEO_INFO_COMP_HEIGHT(&info, plane); ++row)
            frame.append(data + info.offset[plane] + static_cast<std::size_t>(row) * info.stride[plane], width);
    }
    return frame;
}

class GstTransition : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new segue_test::ScratchFolder("segue-gst-test"); }

    void SetUp() override { ASSERT_NE(dir_, nullptr); }

    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The clips, made when first asked for: "a-WxH" and "b-WxH" of 2 s at
    // 25 fps, at 30000/1001 ("-ntsc", whose times are no whole number of
    // nanoseconds) or at 50 fps ("-50"), and a short one. 321x241 has odd chroma sizes and rows
    // that GStreamer pads to 324 and 164 bytes.
    static void NeedClip(const std::string& name) {
        if (fs::exists(Path(name + ".yuv"))) return;
        const Size size = ClipSize(name);
        const std::string rate = Rate(name);
        const std::string source = name[0] == 'a'   ? "testsrc2"
                                   : name[0] == 'b' ? "smptebars"
                                                    : "mandelbrot";
        MakeClip(name, source + "=size=320x240:rate=" + rate, size,
                 name[0] == 's' ? 10 : rate == "25" ? 50 : rate == "50" ? 100 : 60);
    }

    static Size ClipSize(const std::string& name) {
        return name.find("321x241") != std::string::npos ? Size{321, 241} : Size{160, 120};
    }

    static std::string Rate(const std::string& name) {
        auto endsWith = [&name](const std::string& end) {
            return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        return endsWith("-ntsc") ? "30000/1001" : endsWith("-50") ? "50" : "25";
    }

    // NAME.y4m by ffmpeg, and NAME.yuv with the same frames as raw I420.
    static void MakeClip(const std::string& name, const std::string& source, Size size, int frames) {
        const std::string y4m = Path(name + ".y4m");
        RunResult made = RunProgram({SEGUE_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", source, "-vf",
                                     "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height),
                                     "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", y4m});
        ASSERT_EQ(made.status, 0) << made.err;
        Y4m clip;
        ASSERT_TRUE(segue_test::ParseY4m(ReadFile(y4m), clip));
        ASSERT_EQ(clip.frames.size(), static_cast<std::size_t>(frames));
        std::ofstream raw(Path(name + ".yuv.part"), std::ios::binary);
        for (const std::string& frame : clip.frames) raw << frame;
        raw.close();
        ASSERT_TRUE(raw.good());
        fs::rename(Path(name + ".yuv.part"), Path(name + ".yuv"));
    }

    static std::string Path(const std::string& name) { return (dir_->path() / name).string(); }

    // filesrc ! rawvideoparse for NAME.yuv, rows packed as ffmpeg writes them.
    static std::vector<std::string> RawSource(const std::string& name, const std::string& pad) {
        NeedClip(name);
        const Size size = ClipSize(name);
        const int chromaWidth = (size.width + 1) / 2;
        const int chroma = chromaWidth * ((size.height + 1) / 2);
        const int luma = size.width * size.height;
        return {"filesrc", "location=" + Path(name + ".yuv"), "!", "rawvideoparse",
                "width=" + std::to_string(size.width), "height=" + std::to_string(size.height), "format=i420",
                "framerate=" + (Rate(name) == "25" ? std::string("25/1") : Rate(name)),
                "plane-strides=<" + std::to_string(size.width) + "," + std::to_string(chromaWidth) + "," +
                    std::to_string(chromaWidth) + ">",
                "plane-offsets=<0," + std::to_string(luma) + "," + std::to_string(luma + chroma) + ">",
                "frame-size=" + std::to_string(luma + 2 * chroma), "!", "mix." + pad};
    }

    static std::map<std::string, std::string> GstEnvironment() {
        return {{"GST_PLUGIN_PATH", SEGUE_GST_PLUGIN_DIR}, {"GST_REGISTRY", Path("registry.bin")}, {"SEGUE_PLUGIN", ""}};
    }

    // seguetransition with PROPERTIES from A and B into a raw file OUT.
    static RunResult Launch(const std::vector<std::string>& properties, const std::string& a, const std::string& b,
                            const std::string& out,
                            std::map<std::string, std::string> environment = GstEnvironment()) {
        std::vector<std::string> argv = {SEGUE_GST_LAUNCH, "-q", "seguetransition", "name=mix"};
        argv.insert(argv.end(), properties.begin(), properties.end());
        for (const std::string& word : {std::string("!"), std::string("filesink"), "location=" + out}) argv.push_back(word);
        for (const std::string& word : RawSource(a, "sink_0")) argv.push_back(word);
        for (const std::string& word : RawSource(b, "sink_1")) argv.push_back(word);
        return RunProgram(argv, environment);
    }

    // The frames of a raw I420 file laid out as GStreamer lays out I420 of
    // this size, each repacked as in a Y4M file.
    static std::vector<std::string> GstFrames(const std::string& path, Size size) {
        GstVideoInfo info;
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, size.width, size.height);
        const std::string bytes = ReadFile(path);
        EXPECT_EQ(bytes.size() % info.size, 0u) << path;
        std::vector<std::string> frames;
        for (std::size_t at = 0; at + info.size <= bytes.size(); at += info.size)
            frames.push_back(Repack(info, bytes.data() + at));
        return frames;
    }


    static std::vector<std::string> Y4mFrames(const std::string& path) {
        Y4m video;
        EXPECT_TRUE(segue_test::ParseY4m(ReadFile(path), video)) << path;
        return video.frames;
    }

    // NAME.y4m, or for ".nut" the same frames as raw video in NUT, a file
    // FFmpeg seeks in to the very frame asked for.
    static std::string ClipFile(const std::string& name, const std::string& extension) {
        const std::string path = Path(name + extension);
        if (extension != ".y4m" && !fs::exists(path)) {
            RunResult made = RunProgram({SEGUE_FFMPEG, "-v", "error", "-y", "-i", Path(name + ".y4m"), "-c:v",
                                         "rawvideo", path});
            EXPECT_EQ(made.status, 0) << made.err;
        }
        return path;
    }

    static std::vector<std::string> SegueRender(const std::string& transition, const std::string& a,
                                                const std::string& b, const std::vector<std::string>& options,
                                                const std::string& extension = ".y4m") {
        const std::string out = Path("segue-" + transition + "-" + a + ".y4m");
        std::vector<std::string> argv = {SEGUE_CLI_PATH, "render", transition, ClipFile(a, extension),
                                         ClipFile(b, extension), "-o", out, "-y", "--quiet", "--jobs", "1"};
        argv.insert(argv.end(), options.begin(), options.end());
        RunResult result = RunProgram(argv);
        EXPECT_EQ(result.status, 0) << result.err;
        return Y4mFrames(out);
    }

    static segue_test::ScratchFolder* dir_;
};

segue_test::ScratchFolder* GstTransition::dir_ = nullptr;

// Frames compared one by one, so that a failure names the first that differs.
void ExpectSameFrames(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                      std::size_t from = 0) {
    ASSERT_GE(actual.size(), from + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(actual[from + i] == expected[i]) << "output frame " << from + i << " differs";
}

TEST_F(GstTransition, InspectListsThePropertiesAndTheTransitionNames) {
    RunResult inspect = RunProgram({SEGUE_GST_INSPECT, "seguetransition"}, GstEnvironment());
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    for (const char* text : {"GstVideoAggregator", "sink_%u", "I420", "transition", "duration", "start",
                             "Plays a video transition", "from the clip on sink_0 to the clip on sink_1"})
        EXPECT_NE(inspect.out.find(text), std::string::npos) << text;
    for (const char* name : kTransitions) EXPECT_NE(inspect.out.find(name), std::string::npos) << name;
    // The aggregator pads' properties do nothing here (A and B are fixed by
    // the pads' names, an input that ends holds its last frame), and the
    // description is for users, not an implementation note.
    for (const char* text : {"Pad Properties", "zorder", "repeat-after-eos", "max-last-buffer-repeat", "pitch"})
        EXPECT_EQ(inspect.out.find(text), std::string::npos) << text << " in\n" << inspect.out;
    // The duration's bound is in seconds, the hosts' 3600; no made-up
    // addresses in the metadata.
    const std::regex durationRange(R"(duration *:[^\n]*\n[^\n]*\n *Double\. Range: *0\.001 - *3600 )");
    EXPECT_TRUE(std::regex_search(inspect.out, durationRange)) << inspect.out;
    EXPECT_EQ(inspect.out.find("localhost"), std::string::npos) << inspect.out;

    // Without the plug-in the element is still listed, and says why it
    // cannot run.
    std::map<std::string, std::string> missing = GstEnvironment();
    missing["SEGUE_PLUGIN"] = Path("nowhere/libsegue.so");
    inspect = RunProgram({SEGUE_GST_INSPECT, "seguetransition"}, missing);
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find("cannot load plug-in " + Path("nowhere/libsegue.so")), std::string::npos)
        << inspect.out;
}

struct RenderCase {
    const char* transition;  // as given to the element: a name or an index
    const char* name;
    Size size;
    bool ntsc;  // 30000/1001 rather than 25 fps
};

std::string ClipSuffix(const RenderCase& c) { return SizeName(c.size) + (c.ntsc ? "-ntsc" : ""); }

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.transition << " " << ClipSuffix(c); }

class GstSameBytes : public GstTransition, public ::testing::WithParamInterface<RenderCase> {};

// The whole output is the transition: 50 frames (60 at 30000/1001) at the
// positions of `segue render --duration 2`, byte for byte.
TEST_P(GstSameBytes, AsSegueRender) {
    const RenderCase& c = GetParam();
    const std::string size = ClipSuffix(c);
    const std::string out = Path(std::string("gst-") + c.transition + "-" + size + ".yuv");
    RunResult launched =
        Launch({std::string("transition=") + c.transition, "duration=2"}, "a-" + size, "b-" + size, out);
    ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
    std::vector<std::string> frames = GstFrames(out, c.size);
    std::vector<std::string> expected = SegueRender(c.name, "a-" + size, "b-" + size, {"--duration", "2"});
    ASSERT_EQ(expected.size(), c.ntsc ? 60u : 50u);
    EXPECT_EQ(frames.size(), expected.size());
    ExpectSameFrames(frames, expected);
}

std::vector<RenderCase> RenderCases() {
    std::vector<RenderCase> cases;
    for (Size size : {Size{160, 120}, Size{321, 241}})
        for (const char* name : kTransitions) cases.push_back({name, name, size, false});
    cases.push_back({"3", "v_random_line", Size{160, 120}, false});
    cases.push_back({"fade", "fade", Size{160, 120}, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllTransitions, GstSameBytes, ::testing::ValuesIn(RenderCases()),
                         [](const ::testing::TestParamInfo<RenderCase>& param) {
                             std::string name = std::string(param.param.transition) + "_" + SizeName(param.param.size) +
                                                (param.param.ntsc ? "_ntsc" : "");
                             return std::isdigit(static_cast<unsigned char>(name[0])) ? "index" + name : name;
                         });

struct StartCase {
    const char* transition;
    const char* clip;   // suffix of the "a-" and "b-" clips
    const char* start;  // seconds
    const char* duration;
    const char* fps;    // `segue render --fps`, or null for the clips' own rate
    const char* caps;   // caps after the element for another output rate, or null
    const char* file;   // the clips `segue render` reads: ".y4m" or ".nut"
    std::size_t first;  // the frame on screen at `start`: the transition's frame 0
    std::size_t count;  // round(duration * fps)
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.transition << " start=" << c.start << " " << c.clip; }

class GstStart : public GstTransition, public ::testing::WithParamInterface<StartCase> {};

// A before the frame on screen at `start`, the transition's frames from it
// (those of `segue render --start`, which picks its first frames by the
// same rule), then B. A start between two frames begins on the earlier:
// 0.5 s at 30000/1001 fps lies in frame 14 (0.467 .. 0.501 s), 0.59 s at
// 25 fps in frame 14 (0.56 .. 0.6 s).
TEST_P(GstStart, PlacesTheTransitionOnTheFrameOnScreenAtStart) {
    const StartCase& c = GetParam();
    const std::string clipA = std::string("a-") + c.clip;
    const std::string clipB = std::string("b-") + c.clip;
    const std::string out = Path(std::string("gst-start-") + c.start + ".yuv");
    std::vector<std::string> properties = {std::string("transition=") + c.transition,
                                           std::string("duration=") + c.duration, std::string("start=") + c.start};
    if (c.caps != nullptr) properties.insert(properties.end(), {"!", c.caps});
    RunResult launched = Launch(properties, clipA, clipB, out);
    ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
    std::vector<std::string> frames = GstFrames(out, ClipSize(clipA));
    std::vector<std::string> options = {"--duration", c.duration, "--start", c.start};
    if (c.fps != nullptr) options.insert(options.end(), {"--fps", c.fps});
    std::vector<std::string> transition = SegueRender(c.transition, clipA, clipB, options, c.file);
    ASSERT_EQ(transition.size(), c.count);
    ExpectSameFrames(frames, transition, c.first);
    if (c.caps != nullptr) return;
    std::vector<std::string> a = Y4mFrames(Path(clipA + ".y4m"));
    std::vector<std::string> b = Y4mFrames(Path(clipB + ".y4m"));
    ASSERT_EQ(frames.size(), a.size());
    ExpectSameFrames(frames, std::vector<std::string>(a.begin(), a.begin() + static_cast<long>(c.first)));
    const std::size_t after = c.first + c.count;
    ExpectSameFrames(frames, std::vector<std::string>(b.begin() + static_cast<long>(after), b.end()), after);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, GstStart,
    ::testing::Values(StartCase{"h_random_line", "321x241", "0.4", "1", "25", nullptr, ".y4m", 10, 25},
                      StartCase{"fade", "160x120-ntsc", "0.5", "1", nullptr, nullptr, ".y4m", 14, 30},
                      StartCase{"wave", "160x120", "0.59", "0.6", "25", nullptr, ".y4m", 14, 15},
                      // On a frame's time, within the rule's microsecond.
                      StartCase{"fade", "160x120-ntsc", "0.5005", "0.5", nullptr, nullptr, ".y4m", 15, 15},
                      // Clips at 50 fps, output at 25: frame i of the
                      // transition is output frame 13 + i (at 0.52 s, ...),
                      // each showing the clips' frame at that time. Where
                      // the output's times fall between the clips' frames,
                      // GStreamer's aggregator picks the frame on screen,
                      // and `segue render --fps` the nearest, as FFmpeg's
                      // fps filter does.
                      StartCase{"fade", "160x120-50", "0.54", "0.6", "25", "video/x-raw,framerate=25/1", ".y4m", 13,
                                15},
                      StartCase{"fade", "160x120-50", "0.54", "0.6", "25", "video/x-raw,framerate=25/1", ".nut", 13,
                                15}),
    [](const ::testing::TestParamInfo<StartCase>& param) {
        std::string name = std::string(param.param.transition) + "_at_" + param.param.start +
                           (param.param.caps != nullptr ? "_to_" + std::string(param.param.fps) + "fps" : "") +
                           (std::string(param.param.file) != ".y4m" ? "_from" + std::string(param.param.file) : "");
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A clip that ends before the transition does holds its last frame, as
// `segue render` holds it.
TEST_F(GstTransition, ClipEndingEarlyHoldsItsLastFrame) {
    const Size size{160, 120};
    const std::string out = Path("gst-short.yuv");
    RunResult launched = Launch({"transition=wave"}, "short-160x120", "b-160x120", out);
    ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
    std::vector<std::string> frames = GstFrames(out, size);
    std::vector<std::string> expected = SegueRender("wave", "short-160x120", "b-160x120", {"--duration", "2"});
    EXPECT_EQ(frames.size(), expected.size());
    ExpectSameFrames(frames, expected);
}

// videotestsrc with a still PATTERN (pinwheel, colors, ...; not smpte, whose corner is noise) as I420 of SIZE at
// 25 fps for FRAMES frames, into `link`; `extra` are further properties.
std::vector<std::string> TestSource(const std::string& pattern, Size size, int frames, const std::string& link,
                                    const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"videotestsrc", "pattern=" + pattern, "num-buffers=" + std::to_string(frames)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const std::string& word :
         {std::string("!"), "video/x-raw,format=I420,width=" + std::to_string(size.width) +
                                ",height=" + std::to_string(size.height) + ",framerate=25/1",
          std::string("!"), link})
        argv.push_back(word);
    return argv;
}

// A pad's input that switches size: FIRST frames of PATTERN at `from`, then
// the rest at `to`, through `concat`, as a camera or a stream switching
// resolution mid-stream.
std::vector<std::string> SwitchingSource(const std::string& pattern, const std::string& pad, Size from, int first,
                                         Size to, int rest) {
    std::vector<std::string> argv = {"concat", "name=c" + pad, "!", "mix." + pad};
    for (const std::string& word : TestSource(pattern, from, first, "c" + pad + ".")) argv.push_back(word);
    for (const std::string& word : TestSource(pattern, to, rest, "c" + pad + ".")) argv.push_back(word);
    return argv;
}

class GstTestSources : public GstTransition {
protected:
    // seguetransition with PROPERTIES from the `sources` into a raw file OUT.
    static RunResult LaunchSources(const std::vector<std::string>& properties,
                                   const std::vector<std::vector<std::string>>& sources, const std::string& out) {
        std::vector<std::string> argv = {SEGUE_GST_LAUNCH, "-q", "seguetransition", "name=mix"};
        argv.insert(argv.end(), properties.begin(), properties.end());
        for (const std::string& word : {std::string("!"), std::string("filesink"), "location=" + out}) argv.push_back(word);
        for (const std::vector<std::string>& source : sources) argv.insert(argv.end(), source.begin(), source.end());
        return RunProgram(argv, GstEnvironment());
    }

    // NAME.y4m: FRAMES frames of PATTERN at SIZE, as the element's input
    // gets them, for `segue render`.
    static std::string PatternClip(const std::string& pattern, Size size, int frames) {
        const std::string name = pattern + "-" + SizeName(size) + "-" + std::to_string(frames);
        const std::string path = Path(name + ".y4m");
        if (fs::exists(path)) return name;
        std::vector<std::string> argv = {SEGUE_GST_LAUNCH, "-q"};
        for (const std::string& word : TestSource(pattern, size, frames, "filesink")) argv.push_back(word);
        argv.push_back("location=" + Path(name + ".yuv"));
        RunResult made = RunProgram(argv, GstEnvironment());
        EXPECT_EQ(made.status, 0) << made.err;
        std::ofstream y4m(path, std::ios::binary);
        y4m << "YUV4MPEG2 W" << size.width << " H" << size.height << " F25:1 Ip A1:1 C420jpeg\n";
        for (const std::string& frame : GstFrames(Path(name + ".yuv"), size)) y4m << "FRAME\n" << frame;
        EXPECT_TRUE(y4m.good()) << path;
        return name;
    }

    // The frames of a raw I420 file in GStreamer's layout: `first` frames of
    // size `from`, then frames of size `to`.
    static std::vector<std::string> MixedFrames(const std::string& path, Size from, std::size_t first, Size to) {
        GstVideoInfo info[2];
        gst_video_info_set_format(&info[0], GST_VIDEO_FORMAT_I420, from.width, from.height);
        gst_video_info_set_format(&info[1], GST_VIDEO_FORMAT_I420, to.width, to.height);
        const std::string bytes = ReadFile(path);
        std::vector<std::string> frames;
        std::size_t at = 0;
        for (;;) {
            const GstVideoInfo& frameInfo = info[frames.size() < first ? 0 : 1];
            if (at + frameInfo.size > bytes.size()) break;
            frames.push_back(Repack(frameInfo, bytes.data() + at));
            at += frameInfo.size;
        }
        EXPECT_EQ(at, bytes.size()) << path << " ends inside a frame";
        return frames;
    }
};

// Both inputs switch from 160x120 to 320x240 during a 2 s fade, on one
// frame or a few frames apart: the output switches on the first frame that
// both have at the new size, an input that switched before then holding its
// last frame, and every frame is `segue render`'s at its size (the patterns
// are still, so frame i of the transition depends on i alone). compositor
// switches so too.
TEST_F(GstTestSources, BothInputsChangingSizeRenegotiateTheOutput) {
    const Size small{160, 120}, large{320, 240};
    const std::vector<std::string> before =
        SegueRender("fade", PatternClip("pinwheel", small, 50), PatternClip("colors", small, 50), {"--duration", "2"});
    const std::vector<std::string> after =
        SegueRender("fade", PatternClip("pinwheel", large, 50), PatternClip("colors", large, 50), {"--duration", "2"});
    ASSERT_EQ(before.size(), 50u);
    ASSERT_EQ(after.size(), 50u);
    const std::string b = Y4mFrames(Path(PatternClip("colors", large, 50) + ".y4m")).at(0);
    const std::pair<int, int> switches[] = {{10, 10}, {10, 13}, {20, 5}};
    for (auto [switchA, switchB] : switches) {
        SCOPED_TRACE("A switches at " + std::to_string(switchA) + ", B at " + std::to_string(switchB));
        const std::string out = Path("gst-switch.yuv");
        RunResult launched = LaunchSources({"transition=fade", "duration=2"},
                                           {SwitchingSource("pinwheel", "sink_0", small, switchA, large, 55 - switchA),
                                            SwitchingSource("colors", "sink_1", small, switchB, large, 55 - switchB)},
                                           out);
        ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
        const std::size_t both = static_cast<std::size_t>(std::max(switchA, switchB));
        const std::vector<std::string> frames = MixedFrames(out, small, both, large);
        ASSERT_EQ(frames.size(), 55u);
        ExpectSameFrames(frames, std::vector<std::string>(before.begin(), before.begin() + static_cast<long>(both)));
        ExpectSameFrames(frames, std::vector<std::string>(after.begin() + static_cast<long>(both), after.end()), both);
        // After the transition, B at its new size.
        for (std::size_t i = 50; i < frames.size(); ++i) EXPECT_TRUE(frames[i] == b) << "output frame " << i;
    }
}

// Only A switches size: after waiting a second (25 frames) for B to follow,
// the element's own error, naming both sizes; no frame of the new size.
TEST_F(GstTestSources, OneInputChangingSizeFailsNamingBothSizes) {
    const Size small{160, 120}, large{320, 240};
    const std::string out = Path("gst-switch-one.yuv");
    RunResult launched = LaunchSources({"transition=fade", "duration=4"},
                                       {SwitchingSource("pinwheel", "sink_0", small, 10, large, 90),
                                        TestSource("colors", small, 100, "mix.sink_1")},
                                       out);
    EXPECT_NE(launched.status, 0);
    EXPECT_EQ(launched.signal, 0) << "killed by a signal";
    EXPECT_NE(launched.err.find("both inputs must have one size: sink_0 (A) is 320x240, sink_1 (B) 160x120"),
              std::string::npos)
        << launched.err;
    const std::uintmax_t frameBytes = 160 * 120 * 3 / 2;
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out) % frameBytes, 0u);
    EXPECT_LE(fs::file_size(out), (10 + 26) * frameBytes);
}

// A wave of 800 s at 160x120, whose disc passes 32-bit squares (a radius of
// 46,341 pixels) from about 695 s: its last seconds, reached by sources whose
// timestamps begin at 795 s, show B, the disc covering the whole frame.
TEST_F(GstTestSources, ALongWaveEndsOnB) {
    const Size size{160, 120};
    const std::string out = Path("gst-long-wave.yuv");
    const std::vector<std::string> late = {"timestamp-offset=795000000000"};
    RunResult launched = LaunchSources({"transition=wave", "duration=800", "start-time-selection=first"},
                                       {TestSource("pinwheel", size, 150, "mix.sink_0", late),
                                        TestSource("colors", size, 150, "mix.sink_1", late)},
                                       out);
    ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
    const std::vector<std::string> frames = GstFrames(out, size);
    ASSERT_EQ(frames.size(), 150u);
    const std::string b = Y4mFrames(Path(PatternClip("colors", size, 1) + ".y4m")).at(0);
    // Frames 0 .. 124 are the transition's last 125 (of 20000), rendered.
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(frames[i] == b) << "output frame " << i;
}

// One frame from an appsink, repacked; false at the end of the stream.
bool PullFrame(GstElement* sink, std::string& frame) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND);
    if (sample == nullptr) return false;
    frame.clear();
    GstVideoInfo info;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer != nullptr &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        if (map.size >= info.size) frame = Repack(info, reinterpret_cast<const char*>(map.data));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return true;
}

// Frames from an appsink until the end of the stream.
std::vector<std::string> PullFrames(GstElement* sink) {
    std::vector<std::string> frames;
    std::string frame;
    while (PullFrame(sink, frame)) frames.push_back(frame);
    return frames;
}

// A pipeline in this process: `element` (seguetransition name=mix ...) from
// clips A and B into `appsink name=out sync=false` with `sinkOptions`.
struct InProcess {
    GstElement* pipeline = nullptr;
    GstElement* mix = nullptr;
    GstElement* sink = nullptr;

    ~InProcess() {
        if (pipeline != nullptr) gst_element_set_state(pipeline, GST_STATE_NULL);
        for (GstElement* element : {sink, mix, pipeline})
            if (element != nullptr) gst_object_unref(element);
    }
};

class GstInProcess : public GstTransition {
protected:
    static void Play(InProcess& run, const std::string& element, const std::string& sinkOptions,
                     const std::string& a, const std::string& b) {
        setenv("GST_PLUGIN_PATH", SEGUE_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", Path("registry.bin").c_str(), 1);
        unsetenv("SEGUE_PLUGIN");
        gst_init(nullptr, nullptr);
        std::string description = element + " ! appsink name=out sync=false " + sinkOptions;
        for (const std::string& word : RawSource(a, "sink_0")) description += " " + word;
        for (const std::string& word : RawSource(b, "sink_1")) description += " " + word;
        GError* error = nullptr;
        run.pipeline = gst_parse_launch(description.c_str(), &error);
        ASSERT_NE(run.pipeline, nullptr) << (error != nullptr ? error->message : "");
        run.mix = gst_bin_get_by_name(GST_BIN(run.pipeline), "mix");
        run.sink = gst_bin_get_by_name(GST_BIN(run.pipeline), "out");
        ASSERT_NE(run.mix, nullptr);
        ASSERT_NE(run.sink, nullptr);
        ASSERT_NE(gst_element_set_state(run.pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    }
};

// Played again after a seek back to its start, in an application of its
// own, a random-line transition draws the same lines: each pass renders on
// a fresh thread, not on the streaming thread, which lives on.
TEST_F(GstInProcess, SeekingBackRendersTheSameFramesAgain) {
    InProcess run;
    Play(run, "seguetransition name=mix transition=v_random_line duration=1 start=0.4", "", "a-321x241",
         "b-321x241");
    const std::vector<std::string> first = PullFrames(run.sink);
    EXPECT_TRUE(gst_element_seek_simple(run.pipeline, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0));
    const std::vector<std::string> second = PullFrames(run.sink);

    const std::vector<std::string> transition =
        SegueRender("v_random_line", "a-321x241", "b-321x241", {"--duration", "1", "--start", "0.4"});
    ASSERT_EQ(transition.size(), 25u);
    ASSERT_EQ(first.size(), 50u);
    ASSERT_EQ(second.size(), 50u);
    ExpectSameFrames(first, transition, 10);
    ExpectSameFrames(second, transition, 10);
}

// Properties set by the application while the pipeline plays take effect
// from the next frames the element renders. The appsink takes one buffer
// at a time, so when frame N has been pulled the element has rendered at
// most frames N + 1 and N + 2: from N + 3 on, every frame is the new
// settings', and none is a mix of both.
TEST_F(GstInProcess, PropertiesChangedWhilePlayingTakeEffect) {
    InProcess run;
    Play(run, "seguetransition name=mix transition=h_random_line start=1 duration=0.6", "max-buffers=1",
         "a-160x120", "b-160x120");
    std::vector<std::string> frames;
    std::string frame;
    while (frames.size() < 5 && PullFrame(run.sink, frame)) frames.push_back(frame);
    // Before the old settings' transition began: all three at once.
    g_object_set(run.mix, "transition", "wave", "start", 0.59, "duration", 0.6, nullptr);
    while (frames.size() < 19 && PullFrame(run.sink, frame)) frames.push_back(frame);
    // In the middle of the wave.
    g_object_set(run.mix, "transition", "fade", nullptr);
    while (PullFrame(run.sink, frame)) frames.push_back(frame);

    const std::vector<std::string> a = Y4mFrames(Path("a-160x120.y4m"));
    const std::vector<std::string> b = Y4mFrames(Path("b-160x120.y4m"));
    const std::vector<std::string> options = {"--duration", "0.6", "--start", "0.59"};
    const std::vector<std::string> wave = SegueRender("wave", "a-160x120", "b-160x120", options);
    const std::vector<std::string> fade = SegueRender("fade", "a-160x120", "b-160x120", options);
    ASSERT_EQ(frames.size(), 50u);
    ASSERT_EQ(wave.size(), 15u);
    ASSERT_EQ(fade.size(), 15u);
    // A to frame 13, the wave from frame 14 (the one on screen at 0.59 s).
    ExpectSameFrames(frames, std::vector<std::string>(a.begin(), a.begin() + 14));
    ExpectSameFrames(frames, std::vector<std::string>(wave.begin(), wave.begin() + 5), 14);
    for (std::size_t i = 19; i < 22; ++i)
        EXPECT_TRUE(frames[i] == wave[i - 14] || frames[i] == fade[i - 14]) << "output frame " << i;
    ExpectSameFrames(frames, std::vector<std::string>(fade.begin() + 8, fade.end()), 22);
    ExpectSameFrames(frames, std::vector<std::string>(b.begin() + 29, b.end()), 29);
}

enum class PluginChoice { kSegue, kMissing, kMisbehaving };

struct ErrorCase {
    const char* label;
    std::vector<std::string> properties;
    const char* clip;  // suffix of A's and B's clips
    const char* clipB;  // B's clip, when of another size
    PluginChoice plugin;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.label; }

std::map<std::string, std::string> WithPlugin(std::map<std::string, std::string> environment, const std::string& path) {
    environment["SEGUE_PLUGIN"] = path;
    return environment;
}

class GstBadInput : public GstTransition, public ::testing::WithParamInterface<ErrorCase> {};

// Reported through GStreamer's error path: a message and a failed run, not
// a crash or a hang.
TEST_P(GstBadInput, FailsWithAMessage) {
    const ErrorCase& c = GetParam();
    std::map<std::string, std::string> environment = GstEnvironment();
    if (c.plugin == PluginChoice::kMissing) environment = WithPlugin(environment, Path("nowhere/libsegue.so"));
    if (c.plugin == PluginChoice::kMisbehaving) environment = WithPlugin(environment, SEGUE_MISBEHAVING_PLUGIN);
    const std::string clipB = c.clipB != nullptr ? c.clipB : std::string("b-") + c.clip;
    RunResult launched = Launch(c.properties, std::string("a-") + c.clip, clipB, Path("bad.yuv"), environment);
    EXPECT_NE(launched.status, 0);
    EXPECT_EQ(launched.signal, 0) << "killed by a signal";
    EXPECT_NE((launched.out + launched.err).find(c.message), std::string::npos) << launched.out << launched.err;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, GstBadInput,
    ::testing::Values(
        ErrorCase{"UnknownName", {"transition=nope"}, "160x120", nullptr, PluginChoice::kSegue,
                  "unknown transition 'nope'"},
        ErrorCase{"IndexOutOfRange", {"transition=5"}, "160x120", nullptr, PluginChoice::kSegue,
                  "unknown transition '5'"},
        ErrorCase{"MissingPlugin", {"transition=fade"}, "160x120", nullptr, PluginChoice::kMissing,
                  "cannot load plug-in"},
        ErrorCase{"UnequalSizes", {"transition=fade"}, "160x120", "b-321x241", PluginChoice::kSegue,
                  "both inputs must have one size"},
        // A render call that throws (out of memory) stops the pipeline.
        ErrorCase{"RenderThrows", {"transition=throws"}, "160x120", nullptr, PluginChoice::kMisbehaving,
                  "transition 'throws' failed: std::bad_alloc"},
        // 3600 s is the most the property takes, but at 30000/1001 fps it
        // is 107892 frames.
        ErrorCase{"TooManyFramesAtTheRate", {"duration=3600"}, "160x120-ntsc", nullptr, PluginChoice::kSegue,
                  "duration 3600 s is too long at 30000/1001 fps: the transition would have more than 100000 frames"}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.label); });

// A plug-in that writes nothing shows A, never memory left uninitialised:
// the output starts as a copy of A, as in `segue render`. 321x241 renders
// through the element's packed scratch frames, 160x120 in place.
TEST_F(GstTransition, PluginWritingNothingShowsA) {
    for (const char* size : {"160x120", "321x241"}) {
        const std::string out = Path(std::string("gst-nothing-") + size + ".yuv");
        RunResult launched = Launch({"transition=writes_nothing"}, std::string("a-") + size, std::string("b-") + size,
                                    out, WithPlugin(GstEnvironment(), SEGUE_MISBEHAVING_PLUGIN));
        ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
        std::vector<std::string> frames = GstFrames(out, ClipSize(size));
        std::vector<std::string> a = Y4mFrames(Path(std::string("a-") + size + ".y4m"));
        EXPECT_EQ(frames.size(), a.size());
        ExpectSameFrames(frames, a);
    }
}

}  // namespace
