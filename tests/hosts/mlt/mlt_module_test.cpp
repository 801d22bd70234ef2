// libmltsegue.so in Debian's own melt, headless: clips made by ffmpeg, melt's
// lossless outputs decoded by ffmpeg and compared with direct plug-in calls
// on the frames melt decoded.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/plugin_loader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 25;
constexpr int kFrames = 50;  // 2 s
constexpr std::size_t kLuma = static_cast<std::size_t>(kWidth) * kHeight;
constexpr std::size_t kFrameBytes = kLuma * 3 / 2;

struct RunResult {
    int status = -1;  // 128 + N when signal N ended it
    std::string err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Utf16(const TransChar16* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

using Frames = std::vector<std::string>;

int MaxDifference(const std::string& a, const std::string& b, std::size_t from, std::size_t to) {
    int most = 0;
    for (std::size_t i = from; i < to; ++i)
        most = std::max(most, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
    return most;
}

class MltModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = fs::temp_directory_path() / ("segue-mlt-test-" + std::to_string(getpid()));
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "modules");
        // MLT_REPOSITORY replaces the whole module folder: the system's
        // modules and ours, side by side.
        for (const auto& entry : fs::directory_iterator(SEGUE_MLT_SYSTEM_MODULES))
            fs::create_symlink(entry.path(), scratch_ / "modules" / entry.path().filename());
        fs::create_symlink(SEGUE_MLT_MODULE, scratch_ / "modules" / "libmltsegue.so");
        WriteProfile("profile", kWidth, kHeight);

        ASSERT_EQ(Shell(std::string(SEGUE_FFMPEG) + " -v error -f lavfi -i testsrc=size=160x120:rate=25 -frames:v " +
                        std::to_string(kFrames) + " -pix_fmt yuv420p -y a.mp4")
                      .status,
                  0);
        ASSERT_EQ(Shell(std::string(SEGUE_FFMPEG) + " -v error -f lavfi -i smptebars=size=160x120:rate=25 -frames:v " +
                        std::to_string(kFrames) + " -pix_fmt yuv420p -y b.mp4")
                      .status,
                  0);
        // The clips as ffmpeg decodes them, which is what melt hands the
        // transition; and as melt writes them with no transition.
        sourceA_ = new Frames(Decode("a.mp4"));
        sourceB_ = new Frames(Decode("b.mp4"));
        a_ = new Frames(RenderAlone("a.mp4", "profile", "A.mkv"));
        b_ = new Frames(RenderAlone("b.mp4", "profile", "B.mkv"));
    }

    static void TearDownTestSuite() {
        for (Frames** frames : {&sourceA_, &sourceB_, &a_, &b_}) {
            delete *frames;
            *frames = nullptr;
        }
        fs::remove_all(scratch_);
    }

    static void WriteProfile(const std::string& name, int width, int height) {
        std::ofstream(scratch_ / name) << "description=segue test\nframe_rate_num=" << kFps
                                       << "\nframe_rate_den=1\nwidth=" << width << "\nheight=" << height
                                       << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                          "display_aspect_num="
                                       << width << "\ndisplay_aspect_den=" << height << "\ncolorspace=601\n";
    }

    // Runs a shell command in the scratch folder, standard error captured;
    // standard output is dropped unless the command redirects it.
    static RunResult Shell(const std::string& command) {
        const fs::path errPath = scratch_ / ".stderr";
        const std::string line = "cd " + Quote(scratch_.string()) + " && (" + command + ") </dev/null >/dev/null 2>" +
                                 Quote(errPath.string());
        const int status = std::system(line.c_str());
        RunResult result;
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
        result.err = ReadFile(errPath);
        return result;
    }

    // melt with only our module folder; `plugin` sets SEGUE_PLUGIN, else the
    // module finds the plug-in beside itself in the build tree.
    static RunResult Melt(const std::string& arguments, const std::string& plugin = "") {
        const std::string env = plugin.empty() ? "env -u SEGUE_PLUGIN" : "env SEGUE_PLUGIN=" + Quote(plugin);
        return Shell(env + " MLT_REPOSITORY=" + Quote((scratch_ / "modules").string()) + " SDL_VIDEODRIVER=dummy " +
                     SEGUE_MELT + " -silent " + arguments);
    }

    static std::string Consumer(const std::string& output) {
        return " -consumer avformat:" + output + " real_time=-1 vcodec=ffv1 pix_fmt=yuv420p an=1";
    }

    static std::string Tracks(const std::string& profile) {
        const std::string out = " out=" + std::to_string(kFrames - 1);
        return "-profile " + Quote((scratch_ / profile).string()) + " a.mp4 in=0" + out + " -track b.mp4 in=0" + out;
    }

    static Frames Decode(const std::string& file, std::size_t frameBytes = kFrameBytes) {
        EXPECT_EQ(Shell(std::string(SEGUE_FFMPEG) + " -v error -i " + file + " -f rawvideo -pix_fmt yuv420p -y " +
                        file + ".yuv")
                      .status,
                  0);
        const std::string bytes = ReadFile(scratch_ / (file + ".yuv"));
        Frames frames;
        for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
            frames.push_back(bytes.substr(at, frameBytes));
        return frames;
    }

    static Frames RenderAlone(const std::string& clip, const std::string& profile, const std::string& output,
                              std::size_t frameBytes = kFrameBytes, int frames = kFrames) {
        const RunResult run = Melt("-profile " + Quote((scratch_ / profile).string()) + " " + clip +
                                   " in=0 out=" + std::to_string(frames - 1) + Consumer(output));
        EXPECT_EQ(run.status, 0) << run.err;
        return Decode(output, frameBytes);
    }

    // `frames` as a lossless clip melt reads.
    static void WriteClip(const std::string& name, const Frames& frames) {
        std::ofstream raw(scratch_ / (name + ".raw"), std::ios::binary);
        for (const std::string& frame : frames) raw << frame;
        raw.close();
        ASSERT_EQ(Shell(std::string(SEGUE_FFMPEG) + " -v error -f rawvideo -pix_fmt yuv420p -s 160x120 -r 25 -i " +
                        name + ".raw -c:v ffv1 -y " + name)
                      .status,
                  0);
    }

    static fs::path scratch_;
    static Frames* sourceA_;
    static Frames* sourceB_;
    static Frames* a_;
    static Frames* b_;
};

fs::path MltModule::scratch_;
Frames* MltModule::sourceA_ = nullptr;
Frames* MltModule::sourceB_ = nullptr;
Frames* MltModule::a_ = nullptr;
Frames* MltModule::b_ = nullptr;

TEST_F(MltModule, ListsEveryTransitionOfThePluginWithItsMetadata) {
    segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    const RunResult list = Melt("-query transitions > transitions.txt");
    ASSERT_EQ(list.status, 0) << list.err;
    const std::string listed = ReadFile(scratch_ / "transitions.txt");
    ASSERT_EQ(plugin.getTransCount(), 5);
    for (int32_t i = 0; i < plugin.getTransCount(); ++i) {
        const std::string name = Utf16(plugin.getTransInfo(i)->name);
        const std::string id = Utf16(plugin.getTransInfo(i)->id);
        EXPECT_NE(listed.find("  - segue." + name + "\n"), std::string::npos) << name << " in\n" << listed;

        const RunResult query = Melt("-query transition=segue." + name + " > metadata.txt");
        ASSERT_EQ(query.status, 0) << query.err;
        const std::string metadata = ReadFile(scratch_ / "metadata.txt");
        for (const std::string& line : std::vector<std::string>{
                 "type: transition", "identifier: segue." + name, "title: segue " + name, "language: en", "  - Video",
                 "parameters:", "  - identifier: segue.id", "    default: " + id})
            EXPECT_NE(metadata.find(line + "\n"), std::string::npos) << line << " in\n" << metadata;
        EXPECT_NE(metadata.find("identity " + id), std::string::npos) << metadata;
    }
}

struct RenderCase {
    const char* name;
    int in;
    int out;
    bool endsOnB;
};

const RenderCase kRenderCases[] = {
    {"fade", 0, 49, true},
    {"wave", 0, 49, true},
    {"h_random_line", 0, 49, true},
    {"v_random_line", 0, 49, true},
    {"drop_bounce", 0, 49, false},  // its end keeps some of A
    // 1 s into the clips: wave's disc has not covered the frame by its end.
    {"wave", 10, 34, false},
    {"v_random_line", 10, 34, true},
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name << " over " << c.in << ".." << c.out; }

TransFrame PackedFrame(std::string& bytes) {
    auto* y = reinterpret_cast<uint8_t*>(bytes.data());
    TransFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.planeY = y;
    frame.planeU = y + kLuma;
    frame.planeV = y + kLuma + kLuma / 4;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.pitchY = kWidth;
    frame.pitchUV = kWidth / 2;
    return frame;
}

class MltModuleRender : public MltModule, public ::testing::WithParamInterface<RenderCase> {};

// Luma byte for byte as the plug-in renders the decoded clips over the
// transition's in..out. MLT's own output path changes chroma even with no
// transition, so all three planes are held to what melt writes of the
// plug-in's frames with no transition.
TEST_P(MltModuleRender, MatchesDirectPluginCallsOnTheSameFrames) {
    const RenderCase& c = GetParam();
    const std::string name = c.name;
    const int count = c.out - c.in + 1;
    for (const Frames* frames : {sourceA_, sourceB_, a_, b_})
        ASSERT_EQ(frames->size(), static_cast<std::size_t>(kFrames));

    const std::string output = "segue_" + name + "_" + std::to_string(c.in) + ".mkv";
    const RunResult run = Melt(Tracks("profile") + " -transition segue." + name + " in=" + std::to_string(c.in) +
                               " out=" + std::to_string(c.out) + " a_track=0 b_track=1" + Consumer(output));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("segue"), std::string::npos) << run.err;
    const Frames melted = Decode(output);
    ASSERT_EQ(melted.size(), static_cast<std::size_t>(kFrames));

    segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    const TransInfo* info = nullptr;
    for (int32_t i = 0; i < plugin.getTransCount(); ++i)
        if (Utf16(plugin.getTransInfo(i)->name) == name) info = plugin.getTransInfo(i);
    ASSERT_NE(info, nullptr);
    // On a thread of its own, whose random sequence starts afresh as that of
    // melt's one rendering thread does.
    Frames expected;
    std::thread([&] {
        for (int i = 0; i < count; ++i) {
            std::string a = (*sourceA_)[c.in + i];
            std::string b = (*sourceB_)[c.in + i];
            std::string out(kFrameBytes, '\0');
            TransFrame destination = PackedFrame(out);
            const TransFrame frameA = PackedFrame(a);
            const TransFrame frameB = PackedFrame(b);
            TransParams params;
            std::memset(&params, 0, sizeof params);
            params.duration = static_cast<double>(count) / kFps;
            params.position = params.duration * i / (count - 1);
            info->render(&destination, &frameA, &frameB, &params);
            expected.push_back(out);
        }
    }).join();

    WriteClip("expected_" + name + ".mkv", expected);
    const Frames passed =
        RenderAlone("expected_" + name + ".mkv", "profile", "passed_" + name + ".mkv", kFrameBytes, count);
    ASSERT_EQ(passed.size(), expected.size());
    for (int i = 0; i < count; ++i) {
        const std::string& frame = melted[c.in + i];
        EXPECT_EQ(MaxDifference(frame, expected[i], 0, kLuma), 0) << name << ": luma of frame " << i;
        EXPECT_EQ(MaxDifference(frame, passed[i], 0, kFrameBytes), 0) << name << ": frame " << i;
    }
    EXPECT_EQ(melted[c.in], (*a_)[c.in]) << name << ": the first frame is not A";
    EXPECT_EQ(melted[c.out] == (*b_)[c.out], c.endsOnB) << name << ": the last frame is B or not";
}

INSTANTIATE_TEST_SUITE_P(EveryTransition, MltModuleRender, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& row) {
                             return std::string(row.param.name) + "_" + std::to_string(row.param.in) + "_" +
                                    std::to_string(row.param.out);
                         });

// Input the module cannot render: logged through MLT, A shown, melt unharmed.
TEST_F(MltModule, ShowsAAndLogsWhatItCannotRender) {
    struct Case {
        const char* what;
        int width;
        int height;
        const char* range;
        const char* logged;
    };
    const Case cases[] = {
        {"no in and out", kWidth, kHeight, "", "the transition has no length (set its in and out); A is shown"},
        // MLT evens the width of the images it hands over, not the height.
        {"odd height", kWidth + 1, kHeight + 1, " in=0 out=49", "frames of 160x121 have no whole 4:2:0 chroma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string profile = "profile_" + std::to_string(c.width) + "x" + std::to_string(c.height);
        WriteProfile(profile, c.width, c.height);
        const std::size_t luma = static_cast<std::size_t>(c.width) * c.height;
        const std::size_t frameBytes = luma + 2 * static_cast<std::size_t>((c.width + 1) / 2) * ((c.height + 1) / 2);
        const Frames alone = RenderAlone("a.mp4", profile, "alone.mkv", frameBytes);
        const RunResult run = Melt(Tracks(profile) + " -transition segue.fade" + c.range + " a_track=0 b_track=1" +
                                   Consumer("fallback.mkv"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(std::string("[transition segue.fade] ") + c.logged), std::string::npos) << run.err;
        // Once per transition, not once per frame.
        EXPECT_EQ(Count(run.err, "[transition segue.fade]"), 1u) << run.err;
        const Frames melted = Decode("fallback.mkv", frameBytes);
        ASSERT_EQ(melted.size(), alone.size());
        for (std::size_t i = 0; i < melted.size(); ++i)
            EXPECT_EQ(melted[i].compare(0, luma, alone[i], 0, luma), 0) << "luma of frame " << i << " is not A";
    }
}

TEST_F(MltModule, WithoutThePluginRegistersNothingAndSaysWhy) {
    const std::string why =
        "[segue] cannot load plug-in /nonexistent/libsegue.so: No such file or directory; "
        "no segue transitions are registered";
    const RunResult query = Melt("-query transitions > transitions.txt", "/nonexistent/libsegue.so");
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_NE(query.err.find(why), std::string::npos) << query.err;
    const std::string listed = ReadFile(scratch_ / "transitions.txt");
    EXPECT_NE(listed.find("  - luma\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("segue."), std::string::npos) << listed;

    const RunResult render =
        Melt(Tracks("profile") + " -transition segue.wave in=0 out=49 a_track=0 b_track=1" + Consumer("without.mkv"),
             "/nonexistent/libsegue.so");
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.err.find(why), std::string::npos) << render.err;
    EXPECT_EQ(Decode("without.mkv").size(), static_cast<std::size_t>(kFrames));
}

}  // namespace
