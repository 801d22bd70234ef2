// seguetransition driven by Debian's gst-launch-1.0 and gst-inspect-1.0, with
// inputs made by ffmpeg and its frames compared with `segue render`'s.
#include <gst/video/video.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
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

class GstElement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/segue-gst-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = new fs::path(pattern);
        // 2 s at 25 fps. 321x241 has odd chroma sizes and rows that
        // GStreamer pads to 324 and 164 bytes.
        for (Size size : {Size{160, 120}, Size{321, 241}}) {
            MakeClip("a-" + SizeName(size), "testsrc2=size=320x240:rate=25", size, 50);
            MakeClip("b-" + SizeName(size), "smptebars=size=320x240:rate=25", size, 50);
        }
        MakeClip("short-160x120", "mandelbrot=size=320x240:rate=25", Size{160, 120}, 10);
    }

    static void TearDownTestSuite() {
        if (dir_ != nullptr) fs::remove_all(*dir_);
        delete dir_;
        dir_ = nullptr;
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
        std::ofstream raw(Path(name + ".yuv"), std::ios::binary);
        for (const std::string& frame : clip.frames) raw << frame;
    }

    static std::string Path(const std::string& name) { return (*dir_ / name).string(); }

    // filesrc ! rawvideoparse for NAME.yuv, rows packed as ffmpeg writes them.
    static std::vector<std::string> RawSource(const std::string& name, Size size, const std::string& pad) {
        const int chromaWidth = (size.width + 1) / 2;
        const int chroma = chromaWidth * ((size.height + 1) / 2);
        const int luma = size.width * size.height;
        return {"filesrc", "location=" + Path(name + ".yuv"), "!", "rawvideoparse",
                "width=" + std::to_string(size.width), "height=" + std::to_string(size.height), "format=i420",
                "framerate=25/1",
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
                            Size sizeA, Size sizeB, const std::string& out,
                            std::map<std::string, std::string> environment = GstEnvironment()) {
        std::vector<std::string> argv = {SEGUE_GST_LAUNCH, "-q", "seguetransition", "name=mix"};
        argv.insert(argv.end(), properties.begin(), properties.end());
        for (const std::string& word : {std::string("!"), std::string("filesink"), "location=" + out}) argv.push_back(word);
        for (const std::string& word : RawSource(a, sizeA, "sink_0")) argv.push_back(word);
        for (const std::string& word : RawSource(b, sizeB, "sink_1")) argv.push_back(word);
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
        for (std::size_t at = 0; at + info.size <= bytes.size(); at += info.size) {
            std::string frame;
            for (int plane = 0; plane < 3; ++plane) {
                const int width = GST_VIDEO_INFO_COMP_WIDTH(&info, plane);
                for (int row = 0; row < GST_VIDEO_INFO_COMP_HEIGHT(&info, plane); ++row)
                    frame.append(bytes, at + info.offset[plane] + static_cast<std::size_t>(row) * info.stride[plane],
                                 width);
            }
            frames.push_back(frame);
        }
        return frames;
    }

    static std::vector<std::string> Y4mFrames(const std::string& path) {
        Y4m video;
        EXPECT_TRUE(segue_test::ParseY4m(ReadFile(path), video)) << path;
        return video.frames;
    }

    static std::vector<std::string> SegueRender(const std::string& transition, const std::string& a,
                                                const std::string& b, const std::vector<std::string>& options) {
        const std::string out = Path("segue-" + transition + "-" + a + ".y4m");
        std::vector<std::string> argv = {SEGUE_CLI_PATH, "render", transition, Path(a + ".y4m"), Path(b + ".y4m"),
                                         "-o", out, "-y", "--quiet", "--jobs", "1", "--fps", "25"};
        argv.insert(argv.end(), options.begin(), options.end());
        RunResult result = RunProgram(argv);
        EXPECT_EQ(result.status, 0) << result.err;
        return Y4mFrames(out);
    }

    static fs::path* dir_;
};

fs::path* GstElement::dir_ = nullptr;

// Frames compared one by one, so that a failure names the first that differs.
void ExpectSameFrames(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                      std::size_t from = 0) {
    ASSERT_GE(actual.size(), from + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(actual[from + i] == expected[i]) << "output frame " << from + i << " differs";
}

TEST_F(GstElement, InspectListsThePropertiesAndTheTransitionNames) {
    RunResult inspect = RunProgram({SEGUE_GST_INSPECT, "seguetransition"}, GstEnvironment());
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    for (const char* text : {"GstVideoAggregator", "sink_%u", "I420", "transition", "duration", "start",
                             "v_random_line draws one random value per byte of luma pitch"})
        EXPECT_NE(inspect.out.find(text), std::string::npos) << text;
    for (const char* name : kTransitions) EXPECT_NE(inspect.out.find(name), std::string::npos) << name;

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
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.transition << " " << SizeName(c.size); }

class GstSameBytes : public GstElement, public ::testing::WithParamInterface<RenderCase> {};

// The whole output is the transition: 50 frames at the positions of
// `segue render --duration 2 --fps 25`, byte for byte.
TEST_P(GstSameBytes, AsSegueRender) {
    const RenderCase& c = GetParam();
    const std::string size = SizeName(c.size);
    const std::string out = Path(std::string("gst-") + c.transition + "-" + size + ".yuv");
    RunResult launched = Launch({std::string("transition=") + c.transition, "duration=2"}, "a-" + size, "b-" + size,
                                c.size, c.size, out);
    ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
    std::vector<std::string> frames = GstFrames(out, c.size);
    std::vector<std::string> expected = SegueRender(c.name, "a-" + size, "b-" + size, {"--duration", "2"});
    ASSERT_EQ(expected.size(), 50u);
    EXPECT_EQ(frames.size(), expected.size());
    ExpectSameFrames(frames, expected);
}

std::vector<RenderCase> RenderCases() {
    std::vector<RenderCase> cases;
    for (Size size : {Size{160, 120}, Size{321, 241}})
        for (const char* name : kTransitions) cases.push_back({name, name, size});
    cases.push_back({"3", "v_random_line", Size{160, 120}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllTransitions, GstSameBytes, ::testing::ValuesIn(RenderCases()),
                         [](const ::testing::TestParamInfo<RenderCase>& param) {
                             std::string name = std::string(param.param.transition) + "_" + SizeName(param.param.size);
                             return std::isdigit(static_cast<unsigned char>(name[0])) ? "index" + name : name;
                         });

// start=0.4 duration=1: A for frames 0 .. 9, the transition's 25 frames
// (those of `segue render --start 0.4 --duration 1`), then B.
TEST_F(GstElement, StartAndDurationPlaceTheTransitionInTheStream) {
    const Size size{321, 241};
    const std::string out = Path("gst-start.yuv");
    RunResult launched =
        Launch({"transition=h_random_line", "duration=1", "start=0.4"}, "a-321x241", "b-321x241", size, size, out);
    ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
    std::vector<std::string> frames = GstFrames(out, size);
    ASSERT_EQ(frames.size(), 50u);
    std::vector<std::string> a = Y4mFrames(Path("a-321x241.y4m"));
    std::vector<std::string> b = Y4mFrames(Path("b-321x241.y4m"));
    ExpectSameFrames(frames, std::vector<std::string>(a.begin(), a.begin() + 10));
    std::vector<std::string> transition =
        SegueRender("h_random_line", "a-321x241", "b-321x241", {"--duration", "1", "--start", "0.4"});
    ASSERT_EQ(transition.size(), 25u);
    ExpectSameFrames(frames, transition, 10);
    ExpectSameFrames(frames, std::vector<std::string>(b.begin() + 35, b.end()), 35);
}

// A clip that ends before the transition does holds its last frame, as
// `segue render` holds it.
TEST_F(GstElement, ClipEndingEarlyHoldsItsLastFrame) {
    const Size size{160, 120};
    const std::string out = Path("gst-short.yuv");
    RunResult launched = Launch({"transition=wave"}, "short-160x120", "b-160x120", size, size, out);
    ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
    std::vector<std::string> frames = GstFrames(out, size);
    std::vector<std::string> expected = SegueRender("wave", "short-160x120", "b-160x120", {"--duration", "2"});
    EXPECT_EQ(frames.size(), expected.size());
    ExpectSameFrames(frames, expected);
}

struct ErrorCase {
    const char* label;
    const char* transition;
    Size sizeB;
    bool pluginMissing;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.label; }

class GstBadInput : public GstElement, public ::testing::WithParamInterface<ErrorCase> {};

// Reported through GStreamer's error path: a message and a failed run, not
// a crash or a hang.
TEST_P(GstBadInput, FailsWithAMessage) {
    const ErrorCase& c = GetParam();
    std::map<std::string, std::string> environment = GstEnvironment();
    if (c.pluginMissing) environment["SEGUE_PLUGIN"] = Path("nowhere/libsegue.so");
    RunResult launched = Launch({std::string("transition=") + c.transition}, "a-160x120",
                                c.sizeB.width == 160 ? "b-160x120" : "b-321x241", Size{160, 120}, c.sizeB,
                                Path("bad.yuv"), environment);
    EXPECT_NE(launched.status, 0);
    EXPECT_EQ(launched.signal, 0) << "killed by a signal";
    EXPECT_NE((launched.out + launched.err).find(c.message), std::string::npos) << launched.out << launched.err;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, GstBadInput,
    ::testing::Values(ErrorCase{"UnknownName", "nope", Size{160, 120}, false, "unknown transition 'nope'"},
                      ErrorCase{"IndexOutOfRange", "5", Size{160, 120}, false, "unknown transition '5'"},
                      ErrorCase{"MissingPlugin", "fade", Size{160, 120}, true, "cannot load plug-in"},
                      ErrorCase{"UnequalSizes", "fade", Size{321, 241}, false, "both inputs must have one size"}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.label); });

}  // namespace
