// The `segue` command line as a user runs it: inputs made by ffmpeg, outputs
// checked by ffprobe, lossless outputs compared with direct plug-in calls.
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_frames.h"
#include "support/plugin_loader.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/y4m_reader.h"

namespace {

namespace fs = std::filesystem;
using segue_test::Narrow;
using segue_test::FinishProgram;
using segue_test::ParseY4m;
using segue_test::ReadFile;
using segue_test::RunProgram;
using segue_test::RunResult;
using segue_test::StartedProgram;
using segue_test::StartProgram;
using segue_test::Y4m;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class HostCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::strlen(SEGUE_FFMPEG) == 0) return;
        inputs_ = new segue_test::ScratchFolder("segue-host-inputs");
        const fs::path& dir = inputs_->path();
        // Odd sizes, so the chroma area's rounding is part of the check.
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-vf", "scale=97:55", "-frames:v", "16", "-pix_fmt", "yuv420p",
                   (dir / "a.y4m").string()});
        MakeInput({"-f", "lavfi", "-i", "smptebars=size=97x55:rate=10", "-frames:v", "16", "-pix_fmt", "yuv420p",
                   (dir / "b.y4m").string()});
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "2", "-pix_fmt", "yuv420p", "-c:v",
                   "mpeg4", (dir / "a.mp4").string()});
        MakeInput({"-f", "lavfi", "-i", "smptebars=size=320x180:rate=30", "-t", "2", "-c:v", "ffv1",
                   (dir / "b.mkv").string()});
        MakeInput({"-f", "lavfi", "-i", "smptebars=size=200x120", "-frames:v", "1", (dir / "still.png").string()});
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=200x120", "-frames:v", "1", (dir / "still.jpg").string()});
        MakeInput({"-f", "lavfi", "-i", "sine=duration=1", (dir / "tone.wav").string()});
        // An interrupted download: the index first, the samples cut off
        // halfway. Only the first packets' bytes are left in broken.mp4.
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "4", "-pix_fmt", "yuv420p", "-c:v",
                   "libx264", "-movflags", "+faststart", (dir / "whole.mp4").string()});
        const std::string whole = ReadFile(dir / "whole.mp4");
        WriteFile(dir / "cut.mp4", whole.substr(0, whole.size() / 2));
        WriteFile(dir / "broken.mp4", whole.substr(0, 3000));
        // For joins: sound at two rates, one clip without sound, another
        // display aspect, a rotated phone clip.
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=44100", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                   "-c:a", "aac", (dir / "j1.mp4").string()});
        MakeInput({"-f", "lavfi", "-i", "smptebars=size=320x240:rate=30", "-t", "2", "-c:v", "ffv1",
                   (dir / "j2.mkv").string()});
        MakeInput({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25", "-f", "lavfi", "-i",
                   "sine=frequency=300:sample_rate=48000", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                   "-c:a", "aac", (dir / "upright.mp4").string()});
        MakeInput({"-i", (dir / "upright.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   (dir / "rot90.mp4").string()});
        MakeInput({"-i", (dir / "upright.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=180",
                   (dir / "rot180.mp4").string()});
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "1", "-vf", "setsar=64/45", "-c:v",
                   "ffv1", (dir / "anamorphic.mkv").string()});
        // Lossless clips of one size for exact comparisons: FFV1 pictures
        // that change every frame and 16-bit PCM sound, the middle one
        // silent.
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "ffv1",
                   "-c:a", "pcm_s16le", "-ac", "2", (dir / "l1.mkv").string()});
        MakeInput({"-f", "lavfi", "-i", "testsrc=size=96x54:rate=25", "-t", "2", "-pix_fmt", "yuv420p", "-c:v",
                   "ffv1", (dir / "l2.mkv").string()});
        // 32-bit sound, which only keeps its depth in a deep enough codec.
        MakeInput({"-i", (dir / "l1.mkv").string(), "-c:v", "copy", "-c:a", "pcm_s32le",
                   (dir / "l1-s32.mkv").string()});
        // The same clip with its sound half a second after its pictures,
        // and with its pictures 0.3 s after its sound.
        MakeInput({"-i", (dir / "l1.mkv").string(), "-itsoffset", "0.5", "-i", (dir / "l1.mkv").string(), "-map",
                   "0:v", "-map", "1:a", "-c", "copy", (dir / "late-sound.mkv").string()});
        MakeInput({"-itsoffset", "0.3", "-i", (dir / "l1.mkv").string(), "-i", (dir / "l1.mkv").string(), "-map",
                   "0:v", "-map", "1:a", "-c", "copy", (dir / "early-sound.mkv").string()});
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25,hue=h=120", "-f", "lavfi", "-i",
                   "sine=frequency=1000:sample_rate=48000", "-t", "1.6", "-pix_fmt", "yuv420p", "-c:v", "ffv1",
                   "-c:a", "pcm_s16le", "-ac", "2", (dir / "l3.mkv").string()});
        // Interrupted downloads of containers that give no read error:
        // each file's first 45 %, a length no MPEG-TS packet size divides.
        MakeInput({"-i", (dir / "whole.mp4").string(), "-c", "copy", (dir / "whole.mkv").string()});
        MakeInput({"-i", (dir / "whole.mp4").string(), "-c", "copy", (dir / "whole.ts").string()});
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "4", "-c:v", "libvpx-vp9", "-deadline",
                   "realtime", "-cpu-used", "8", (dir / "whole.webm").string()});
        for (const char* extension : {".mkv", ".webm", ".ts"}) {
            const std::string bytes = ReadFile(dir / (std::string("whole") + extension));
            std::size_t size = bytes.size() * 45 / 100;
            while (size % 188 == 0 || size % 192 == 0 || size % 204 == 0) ++size;
            WriteFile(dir / (std::string("cut") + extension), bytes.substr(0, size));
        }
        // Containers whose length is a guess or missing: two transport
        // streams end to end (the clock starts again), H.264 with B-frames
        // in an MPEG program stream, a raw H.264 stream, an animated PNG.
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25", "-t", "1.2", "-pix_fmt", "yuv420p", "-c:v",
                   "libx264", (dir / "part.ts").string()});
        WriteFile(dir / "twice.ts", ReadFile(dir / "part.ts") + ReadFile(dir / "part.ts"));
        MakeInput({"-i", (dir / "part.ts").string(), "-c", "copy", (dir / "program.mpg").string()});
        MakeInput({"-i", (dir / "program.mpg").string(), "-c", "copy", (dir / "raw.h264").string()});
        // 60 tiny clips with sound, for the count of open files.
        MakeInput({"-f", "lavfi", "-i", "testsrc2=size=32x18:rate=25", "-f", "lavfi", "-i",
                   "sine=sample_rate=8000", "-t", "0.24", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac",
                   (dir / "tiny.mp4").string()});
    }

    static void TearDownTestSuite() {
        delete inputs_;
        inputs_ = nullptr;
    }

    static void MakeInput(std::vector<std::string> args) {
        args.insert(args.begin(), {SEGUE_FFMPEG, "-v", "error", "-y"});
        RunResult result = RunProgram(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    void SetUp() override {
        if (inputs_ == nullptr) GTEST_SKIP() << "ffmpeg and ffprobe are needed (Debian's ffmpeg package)";
        ASSERT_TRUE(plugin_.loaded()) << plugin_.error();
    }

    static std::string Input(const char* name) { return (inputs_->path() / name).string(); }
    std::string Out(const std::string& name) const { return (dir_ / name).string(); }

    RunResult Segue(std::vector<std::string> args) const {
        args.insert(args.begin(), SEGUE_CLI_PATH);
        return RunProgram(args);
    }

    // ffprobe's view of the first video stream: key=value lines.
    std::string Probe(const std::string& path) const {
        RunResult result = RunProgram({SEGUE_FFPROBE, "-v", "error", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", "stream=codec_name,width,height,pix_fmt,nb_read_frames", "-of",
                                "default=noprint_wrappers=1", path});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    // Decodes every frame; FFmpeg reports any damage on standard error.
    void ExpectDecodesCleanly(const std::string& path) const {
        RunResult result = RunProgram({SEGUE_FFMPEG, "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(result.status, 0) << path;
        EXPECT_EQ(result.err, "") << path;
    }

    // ffmpeg's decoding of a file's first video stream to Y4M (rotation
    // applied, as players do), or of its first audio stream to 16-bit
    // stereo PCM at 48 kHz.
    std::string DecodeVideo(const std::string& path) const {
        RunResult result = RunProgram({SEGUE_FFMPEG, "-v", "error", "-i", path, "-map", "0:v:0", "-f", "yuv4mpegpipe",
                                       "-pix_fmt", "yuv420p", "-strict", "-1", "-"});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }
    std::vector<int16_t> DecodeAudio(const std::string& path) const {
        RunResult result = RunProgram({SEGUE_FFMPEG, "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac",
                                       "2", "-ar", "48000", "-"});
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<int16_t> samples(result.out.size() / 2);
        std::memcpy(samples.data(), result.out.data(), samples.size() * 2);
        return samples;
    }

    // ffprobe's entries for every stream and the container, key=value.
    std::string ProbeStreams(const std::string& path) const {
        RunResult result = RunProgram({SEGUE_FFPROBE, "-v", "error", "-count_frames", "-show_entries",
                                       "stream=codec_type,codec_name,width,height,sample_aspect_ratio,r_frame_rate,"
                                       "nb_read_frames,sample_rate,channels,duration:format=duration",
                                       "-of", "default=noprint_wrappers=1", path});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    std::vector<std::string> TransitionNames() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < plugin_.getTransCount(); ++i) names.push_back(Narrow(plugin_.getTransInfo(i)->name));
        return names;
    }

    static segue_test::ScratchFolder* inputs_;
    const segue_test::ScratchFolder scratch_{"segue-host-test"};
    const fs::path dir_ = scratch_.path();
    segue_test::LoadedPlugin plugin_;
};

segue_test::ScratchFolder* HostCli::inputs_ = nullptr;

TEST_F(HostCli, ListPrintsTheTypeAndEveryTransition) {
    RunResult result = Segue({"list"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, plugin_.getTransType());
    std::getline(lines, line);  // column heads
    for (int32_t i = 0; i < plugin_.getTransCount(); ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream row(line);
        int index = -1;
        std::string name;
        std::string id;
        row >> index >> name >> id;
        EXPECT_EQ(index, i);
        EXPECT_EQ(name, Narrow(plugin_.getTransInfo(i)->name));
        EXPECT_EQ(id, Narrow(plugin_.getTransInfo(i)->id));
    }
}

TEST_F(HostCli, HelpAndVersion) {
    RunResult help = Segue({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"list", "render", "sheet", "demo", "--jobs", "--plugin"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    RunResult renderHelp = Segue({"render", "--help"});
    EXPECT_EQ(renderHelp.status, 0);
    // The options every command shares are listed after it too.
    for (const char* word : {"--duration", "--fps", "--size", "--start", "TRANSITION", "-y,--overwrite", "-q,--quiet",
                             "-j,--jobs", "--plugin", "--threads"})
        EXPECT_NE(renderHelp.out.find(word), std::string::npos) << word;
    // The shared options act the same before the command's name as after
    // it: the same bytes, and with -q nothing on standard error. Each case
    // is one where every option shows: a short wave warns unless -q, the
    // encoder's threads change an .mp4's bytes, and the jobs change which
    // random lines a frame draws. Without the options the output differs,
    // so an option dropped in either place fails the case.
    struct Case {
        std::vector<std::string> render;  // render's own arguments, but -o
        const char* extension;
        std::vector<std::string> shared;
    };
    const std::vector<Case> cases = {
        {{"wave", Input("a.y4m"), Input("b.y4m"), "--duration", "0.5"}, ".mp4", {"-q", "--threads", "1"}},
        {{"v_random_line", Input("a.y4m"), Input("b.y4m")}, ".y4m", {"--jobs", "3", "-q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.render[0]);
        const auto run = [&](const std::string& form) {
            std::vector<std::string> args = {"render"};
            args.insert(args.end(), c.render.begin(), c.render.end());
            args.insert(args.end(), {"-o", Out(form + c.extension)});
            if (form == "before") args.insert(args.begin(), c.shared.begin(), c.shared.end());
            if (form == "after") args.insert(args.end(), c.shared.begin(), c.shared.end());
            RunResult result = Segue(args);
            EXPECT_EQ(result.status, 0) << form << ": " << result.err;
            return std::make_pair(ReadFile(Out(form + c.extension)), result.err);
        };
        const auto before = run("before");
        const auto after = run("after");
        const auto without = run("without");
        EXPECT_FALSE(after.first.empty());
        EXPECT_TRUE(before.first == after.first) << "the options before the command's name change the output";
        EXPECT_EQ(before.second, "");
        EXPECT_EQ(after.second, "");
        EXPECT_TRUE(without.first != after.first || without.second != after.second)
            << "the case does not show its options";
        for (const char* form : {"before", "after", "without"}) fs::remove(Out(form + std::string(c.extension)));
    }
    RunResult version = Segue({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("segue ", 0), 0u) << version.out;
}

// Every output type, read back by ffprobe and decoded by ffmpeg. The clips
// differ in size, rate and codec; the second is scaled to the first.
TEST_F(HostCli, EveryOutputTypeDecodesWithTheRightFramesAndSize) {
    struct Case {
        const char* file;
        const char* pixelFormat;  // nullptr: any (palette and RGB previews)
    };
    for (const Case& c : {Case{"out.mp4", "yuv420p"}, Case{"out.mkv", "yuv420p"}, Case{"out.webm", "yuv420p"},
                          Case{"out.y4m", "yuv420p"}, Case{"out.png", nullptr}, Case{"out.gif", nullptr}}) {
        SCOPED_TRACE(c.file);
        RunResult result = Segue({"render", "fade", Input("a.mp4"), Input("b.mkv"), "-o", Out(c.file), "--duration",
                                  "1.5", "--fps", "8"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "") << "no progress bar when standard error is not a terminal";
        std::string probe = Probe(Out(c.file));
        EXPECT_NE(probe.find("width=160\nheight=90\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=12\n"), std::string::npos) << probe;
        if (c.pixelFormat != nullptr) {
            EXPECT_NE(probe.find(std::string("pix_fmt=") + c.pixelFormat), std::string::npos) << probe;
        }
        ExpectDecodesCleanly(Out(c.file));
    }
    EXPECT_EQ(Files(dir_), (std::vector<std::string>{"out.gif", "out.mkv", "out.mp4", "out.png", "out.webm",
                                                      "out.y4m"}));
}

TEST_F(HostCli, StillsAreHeldAndSizeAndRateFollowTheOptions) {
    RunResult result = Segue({"render", "1", Input("still.png"), Input("a.mp4"), "-o", Out("s.y4m"), "--size",
                              "64x36", "--duration", "0.5", "--fps", "8", "--start", "0.5"});
    ASSERT_EQ(result.status, 0) << result.err;
    Y4m video;
    ASSERT_TRUE(ParseY4m(ReadFile(Out("s.y4m")), video));
    EXPECT_EQ(video.width, 64);
    EXPECT_EQ(video.height, 36);
    EXPECT_EQ(video.rate, "8:1");
    EXPECT_EQ(video.frames.size(), 4u);

    // round(0.05 s x 10 fps) is 0 frames: a transition has at least two.
    result = Segue({"render", "fade", Input("a.y4m"), Input("b.y4m"), "-o", Out("two.y4m"), "--duration", "0.05"});
    ASSERT_EQ(result.status, 0) << result.err;
    Y4m shortest;
    ASSERT_TRUE(ParseY4m(ReadFile(Out("two.y4m")), shortest));
    EXPECT_EQ(shortest.frames.size(), 2u);
    EXPECT_EQ(shortest.rate, "10:1") << "the first clip's rate is the default";
}

// A still, or a clip that ends before --start, is read from its start and
// its last frame held: as FROM, as TO and on a sheet, whatever the demuxer.
TEST_F(HostCli, StartPastTheOnlyFramesHoldsTheLastOne) {
    struct Case {
        std::vector<std::string> args;
    };
    const std::string y4m = Input("a.y4m");  // 16 frames at 10 fps
    for (const Case& c : std::vector<Case>{
             {{"render", "fade", Input("still.jpg"), y4m, "-o", Out("x.y4m"), "--start", "0.5"}},
             {{"render", "fade", y4m, Input("still.jpg"), "-o", Out("x.y4m"), "--start", "0.5"}},
             {{"render", "fade", Input("still.png"), y4m, "-o", Out("x.y4m"), "--start", "0.5"}},
             {{"render", "fade", y4m, Input("b.y4m"), "-o", Out("x.y4m"), "--start", "5"}},
             {{"sheet", "fade", Input("still.jpg"), y4m, "-o", Out("x.png"), "--start", "1"}},
             {{"sheet", "fade", y4m, Input("still.jpg"), "-o", Out("x.png"), "--start", "1"}},
         }) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        RunResult result = Segue(c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        for (const std::string& name : Files(dir_)) fs::remove(dir_ / name);
    }
    // Past the end, every frame is the clip's last: the same as starting
    // at that frame itself (1.5 s) and holding it.
    auto render = [&](const char* start, const char* name) {
        RunResult result = Segue({"render", "fade", y4m, y4m, "-o", Out(name), "--start", start, "--duration", "1"});
        EXPECT_EQ(result.status, 0) << result.err;
        return ReadFile(Out(name));
    };
    const std::string past = render("9", "past.y4m");
    EXPECT_TRUE(past == render("1.5", "last.y4m"));
    EXPECT_FALSE(past == render("1.4", "before.y4m"));
}

// A file cut off halfway gives its intact frames, then holds the last good
// one, with one warning.
TEST_F(HostCli, TruncatedClipEndsAtItsLastGoodFrame) {
    for (const char* role : {"FROM", "TO"}) {
        SCOPED_TRACE(role);
        const bool from = std::strcmp(role, "FROM") == 0;
        const std::string cut = Input("cut.mp4");
        const std::string still = Input("still.png");
        RunResult result = Segue({"render", "fade", from ? cut : still, from ? still : cut, "-o", Out("t.y4m"),
                                  "--duration", "4", "--fps", "10", "-y"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.rfind("segue: warning: " + cut + " is damaged after ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        Y4m video;
        ASSERT_TRUE(ParseY4m(ReadFile(Out("t.y4m")), video));
        EXPECT_EQ(video.frames.size(), 40u);
    }
    // The frames before the damage are those of the whole file.
    RunResult cut = Segue({"render", "fade", Input("cut.mp4"), Input("a.y4m"), "-o", Out("cut.y4m"), "--duration",
                           "1"});
    RunResult whole = Segue({"render", "fade", Input("whole.mp4"), Input("a.y4m"), "-o", Out("whole.y4m"),
                             "--duration", "1"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(cut.err, "") << "no warning when the damage lies after the frames used";
    EXPECT_TRUE(ReadFile(Out("cut.y4m")) == ReadFile(Out("whole.y4m")));
}

TEST_F(HostCli, DashWritesTheSameY4mToStandardOutput) {
    std::vector<std::string> common = {"render", "wave", Input("a.y4m"), Input("b.y4m"), "--duration", "0.6"};
    std::vector<std::string> toFile = common;
    toFile.insert(toFile.end(), {"-o", Out("f.y4m")});
    std::vector<std::string> toPipe = common;
    toPipe.insert(toPipe.end(), {"-o", "-"});
    ASSERT_EQ(Segue(toFile).status, 0);
    RunResult piped = Segue(toPipe);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, ReadFile(Out("f.y4m")));
}

// Runs `run` with this thread, and so the programs it starts, limited to
// one of its cores when `pinned`.
template <typename Run>
RunResult OnOneCore(bool pinned, Run run) {
    cpu_set_t all;
    if (!pinned || sched_getaffinity(0, sizeof all, &all) != 0) return run();
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    RunResult result = run();
    sched_setaffinity(0, sizeof all, &all);
    return result;
}

// Where two frames first differ, or their size when they don't.
std::size_t FirstDifference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

// The lossless output is exactly what the plug-in gives when called
// directly with the same frames and positions.
TEST_F(HostCli, Y4mOutputEqualsDirectPluginCalls) {
    Y4m a;
    Y4m b;
    ASSERT_TRUE(ParseY4m(ReadFile(Input("a.y4m")), a));
    ASSERT_TRUE(ParseY4m(ReadFile(Input("b.y4m")), b));
    const double duration = 1.2;
    const int count = 12;  // round(1.2 s x 10 fps)
    ASSERT_EQ(a.width, 97);
    ASSERT_EQ(b.width, 97);
    ASSERT_GE(a.frames.size(), static_cast<std::size_t>(count));
    const std::vector<std::string> framesA(a.frames.begin(), a.frames.begin() + count);
    const std::vector<std::string> framesB(b.frames.begin(), b.frames.begin() + count);

    for (int32_t index = 0; index < plugin_.getTransCount(); ++index) {
        const TransInfo* info = plugin_.getTransInfo(index);
        // Pinned to one core, segue renders one frame at a time, yet each
        // still on thread i mod jobs.
        for (const std::pair<int, bool>& run : {std::pair{1, false}, std::pair{3, false}, std::pair{5, true}}) {
            const int jobs = run.first;
            const bool pinned = run.second;
            SCOPED_TRACE(Narrow(info->name) + " with --jobs " + std::to_string(jobs) + (pinned ? " on one core" : ""));
            std::string output = Out("direct.y4m");
            RunResult result = OnOneCore(pinned, [&] {
                return Segue({"render", Narrow(info->name), Input("a.y4m"), Input("b.y4m"), "-o", output, "-y",
                              "--duration", "1.2", "--jobs", std::to_string(jobs)});
            });
            ASSERT_EQ(result.status, 0) << result.err;
            Y4m rendered;
            ASSERT_TRUE(ParseY4m(ReadFile(output), rendered));
            ASSERT_EQ(rendered.frames.size(), static_cast<std::size_t>(count));
            ASSERT_EQ(rendered.width, a.width);
            ASSERT_EQ(rendered.height, a.height);
            const std::vector<std::string> expected = segue_test::ExpectedFrames(*info, framesA, framesB, a.width, a.height, duration, jobs);
            for (int i = 0; i < count; ++i) {
                std::size_t at = FirstDifference(rendered.frames[i], expected[i]);
                EXPECT_EQ(at, expected[i].size()) << "frame " << i << " differs first at byte " << at;
            }
        }
    }
}

TEST_F(HostCli, EachJobCountReproducesItsOwnOutput) {
    for (const std::string& name : TransitionNames()) {
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(name + " with --jobs " + jobs);
            std::vector<std::string> args = {"render", name, Input("a.y4m"), Input("b.y4m"), "--duration", "1.5",
                                             "--jobs", jobs, "-o"};
            std::vector<std::string> first = args;
            first.push_back(Out("first.y4m"));
            std::vector<std::string> second = args;
            second.push_back(Out("second.y4m"));
            ASSERT_EQ(Segue(first).status, 0);
            RunResult again = Segue(second);
            ASSERT_EQ(again.status, 0) << again.err;
            EXPECT_TRUE(ReadFile(Out("first.y4m")) == ReadFile(Out("second.y4m")));
            fs::remove(Out("first.y4m"));
            fs::remove(Out("second.y4m"));
        }
    }
}

TEST_F(HostCli, SheetIsOnePngOfTheGrid) {
    // 160x90 frames make 160x90 tiles; 5 frames on 2 columns are 3 rows,
    // with 8-sample gaps around and between them.
    RunResult result = Segue({"sheet", "fade", Input("a.mp4"), Input("b.mkv"), "-o", Out("sheet.png"), "--frames",
                              "5", "--cols", "2"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string probe = Probe(Out("sheet.png"));
    EXPECT_NE(probe.find("codec_name=png\nwidth=344\nheight=302\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=1\n"), std::string::npos) << probe;
}

// Names up to the file system's 255 bytes, though the temporary name adds
// eight to them.
TEST_F(HostCli, LongestOutputNamesAreWritten) {
    for (std::size_t length : {247, 248, 255}) {
        for (const char* extension : {".y4m", ".mp4"}) {
            const std::string name = std::string(length - std::strlen(extension), 'n') + extension;
            SCOPED_TRACE(std::to_string(length) + extension);
            RunResult result = Segue({"render", "fade", Input("a.y4m"), Input("b.y4m"), "-o", Out(name), "-y"});
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(Files(dir_), std::vector<std::string>{name});
            fs::remove(Out(name));
        }
    }
}

TEST_F(HostCli, OverwritesOnlyWithYes) {
    WriteFile(Out("keep.y4m"), "keep");
    RunResult refused = Segue({"render", "fade", Input("a.y4m"), Input("b.y4m"), "-o", Out("keep.y4m")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(Out("keep.y4m")), "keep");
    RunResult forced = Segue({"render", "fade", Input("a.y4m"), Input("b.y4m"), "-o", Out("keep.y4m"), "-y"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(Out("keep.y4m")).rfind("YUV4MPEG2 W97 H55 F10:1", 0), 0u);
    EXPECT_EQ(Files(dir_), std::vector<std::string>{"keep.y4m"}) << "no temporary file left behind";
}

// Each failure: status 2, one line on standard error that names the
// problem, and no file left in the output folder.
TEST_F(HostCli, ErrorsExitWithStatusTwoAndLeaveNoOutput) {
    WriteFile(Out("notes.txt"), "not a video\n");
    fs::copy_file(Input("a.y4m"), Out("same.y4m"));
    const std::vector<std::string> kept = {"notes.txt", "same.y4m"};
    const std::string a = Input("a.y4m");
    const std::string b = Input("b.y4m");
    const std::string out = Out("out.mp4");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"render", "fade", Out("missing.mp4"), b, "-o", out}, "cannot read " + Out("missing.mp4")},
        {{"render", "fade", a, Out("notes.txt"), "-o", out}, "cannot read " + Out("notes.txt")},
        {{"render", "fade", a, dir_.string(), "-o", out}, "it is a folder"},
        {{"render", "fade", Input("tone.wav"), b, "-o", out}, "no video stream that can be decoded"},
        {{"render", "fade", a, Input("broken.mp4"), "-o", out}, "cannot read " + Input("broken.mp4")},
        {{"render", "sparkle", a, b, "-o", out}, "unknown transition 'sparkle'"},
        {{"render", "99", a, b, "-o", out}, "unknown transition '99'"},
        {{"--plugin", SEGUE_FAKE_PLUGIN_PATH, "render", "0", a, b, "-o", out}, "lacks the entry point GetTransInfo"},
        {{"--plugin", SEGUE_MISBEHAVING_PLUGIN_PATH, "render", "throws", a, b, "-o", out},
         "the plug-in's render call failed (std::bad_alloc)"},
        {{"--plugin", Out("none.so"), "list"}, "cannot load plug-in"},
        {{"--plugin", Out("notes.txt"), "list"}, "cannot load plug-in"},
        {{"render", "fade", a, b, "-o", out, "--size", "0x10"}, "--size: '0x10'"},
        {{"render", "fade", a, b, "-o", out, "--size", "wide"}, "--size: 'wide'"},
        {{"render", "fade", a, b, "-o", out, "--size", "99999x10"}, "--size: '99999x10'"},
        {{"render", "fade", Out("missing.mp4"), b, "-o", out, "--size", "63x35"}, "needs an even width and height (--size 63x35)"},
        {{"render", "fade", a, b, "-o", out, "--duration", "-1"}, "--duration"},
        {{"render", "fade", a, b, "-o", out, "--duration", "nan"}, "--duration"},
        {{"render", "fade", a, b, "-o", out, "--fps", "0"}, "--fps"},
        {{"render", "fade", a, b, "-o", out, "--jobs", "0"}, "--jobs"},
        // Numbers are the whole text, in range, and what every output can
        // carry; sizes are checked against the encoder before any work.
        {{"render", "fade", a, b, "-o", Out("out.y4m"), "--fps", "0.0000001"}, "--fps: must be a number from 0.01"},
        {{"render", "fade", a, b, "-o", out, "--fps", "1e-300"}, "--fps: must be a number from 0.01"},
        {{"render", "fade", a, b, "-o", out, "--fps", "+8"}, "--fps: must be a number"},
        {{"render", "fade", a, b, "-o", out, "--fps", " 8"}, "--fps: must be a number"},
        {{"render", "fade", a, b, "-o", out, "--duration", "1s"}, "--duration: must be a number"},
        {{"render", "fade", a, b, "-o", out, "--jobs", "+2"}, "--jobs: must be a whole number"},
        {{"render", "fade", a, b, "-o", out, "--threads", "300"}, "--threads: must be a whole number from 0 to 256"},
        {{"render", "fade", a, b, "-o", out, "--start", "-0"}, "--start: must be a number"},
        {{"render", "fade", a, b, "-o", Out("out.gif"), "--fps", "150"}, "a GIF carries at most 100 frames per second (--fps)"},
        {{"render", "fade", a, b, "-o", out, "--size", "4294967298x2"}, "--size: '4294967298x2'"},
        {{"render", "fade", a, b, "-o", out, "--size", "+64x36"}, "--size: '+64x36'"},
        {{"render", "fade", a, b, "-o", out, "--size", "64x 36"}, "--size: '64x 36'"},
        {{"render", "fade", a, b, "-o", out, "--size", "64x36x"}, "--size: '64x36x'"},
        {{"render", "fade", a, b, "-o", out, "--size", "16384x16384"}, "too large for"},
        {{"render", "fade", a, b, "-o", Out("out.png"), "--size", "16384x16384"}, "too large for apng (--size 16384x16384)"},
        {{"render", "fade", a, b, "-o", out, "--bogus"}, "--bogus"},
        {{"render", "fade", a, b}, "--output"},
        {{"render", "fade", a, b, "-o", Out("out.avi")}, "unknown output type '.avi'"},
        {{"render", "fade", a, b, "-o", Out("nowhere/out.mp4")}, "folder " + Out("nowhere") + " does not exist"},
        // The system's own reason where a folder cannot be reached.
        {{"render", "fade", a, b, "-o", Out(std::string(300, 'd') + "/out.mp4")},
         "cannot write " + Out(std::string(300, 'd') + "/out.mp4") + ": File name too long"},
        {{"render", "fade", a, b, "-o", Out("notes.txt/out.mp4")}, Out("notes.txt") + " is not a folder"},
        {{"render", "fade", a, b, "-o", Out("notes.txt/deeper/out.mp4")}, "Not a directory"},
        {{"render", "fade", b, Out("same.y4m"), "-o", Out("same.y4m"), "-y"}, "it is the input " + Out("same.y4m")},
        {{"render", "fade", a, b, "-o", Out(std::string(252, 'n') + ".y4m")}, "File name too long"},
        // Unwritable even for root; checked before any input is read.
        {{"sheet", "fade", Out("missing.mp4"), b, "-o", "/proc/sheet.png"}, "cannot write /proc/sheet.png"},
        {{"render", "fade", Out("missing.mp4"), b, "-o", "/proc/out.y4m"}, "cannot write /proc/out.y4m"},
        {{"demo", "-o", "/proc/self"}, "cannot write /proc/self/"},
        {{"sheet", "fade", a, b, "-o", Out("sheet.jpg")}, "a contact sheet is a .png file"},
        {{"sheet", "fade", a, b, "-o", Out("sheet.png"), "--frames", "1"}, "--frames"},
        {{"demo", "-o", Out("notes.txt")}, "is not a folder"},
        {{"join", a, "-o", out}, "CLIPS"},
        {{"join", Input("l1.mkv"), Input("l3.mkv"), Input("l1.mkv"), "-o", out},
         Input("l3.mkv") + " lasts 1.6 s (40 frames) but its two transitions need 2 s (50 frames)"},
        {{"join", Input("l1.mkv"), Input("l3.mkv"), "-o", out, "--duration", "1.7"},
         Input("l3.mkv") + " lasts 1.6 s (40 frames) but its transition needs 1.72 s (43 frames)"},
        {{"join", a, b, "-o", out, "--transition", "fade,wave"}, "--transition: 2 names for 1 cut"},
        {{"join", a, b, "-o", out, "--transition", "fade,"}, "--transition: 'fade,' has an empty name"},
        {{"join", a, b, "-o", out, "--transition", "sparkle"}, "unknown transition 'sparkle'"},
        {{"join", a, b, "-o", out, "--audio-curve", "cubic"}, "--audio-curve"},
        {{"join", a, b, "-o", out, "--crf", "99"}, "--crf"},
        {{"join", a, b, "-o", Out("out.mkv"), "--encoder", "ffv1", "--crf", "20"}, "--crf does not apply to ffv1"},
        // What the output cannot use is refused rather than ignored.
        {{"join", a, b, "-o", out, "--crf", "63"}, "--crf 63 is out of range for libx264 (0 to 51)"},
        {{"join", a, b, "-o", out, "--encoder", "mpeg4", "--crf", "4"}, "--crf does not apply to mpeg4"},
        {{"join", a, b, "-o", Out("out.y4m"), "--encoder", "libx264"}, "--encoder does not apply to " + Out("out.y4m")},
        {{"join", a, b, "-o", "-", "--crf", "20"}, "--crf does not apply to standard output"},
        {{"join", a, b, "-o", out, "--preset", "quick"}, "--preset"},
        {{"join", a, b, "-o", Out("out.webm"), "--preset", "fast"}, "--preset does not apply to libvpx-vp9"},
        {{"join", a, b, "-o", Out("out.y4m"), "--preset", "fast"}, "--preset does not apply to " + Out("out.y4m")},
        {{"join", a, b, "-o", Out("out.y4m"), "--audio-curve", "linear"},
         "--audio-curve does not apply to " + Out("out.y4m")},
        {{"join", a, b, "-o", out, "--size", "63x35"}, "needs an even width and height (--size 63x35)"},
        {{"join", a, b, "-o", out, "--size", "16384x16384"}, "too large for libx264 (--size 16384x16384)"},
        {{"join", a, b, "-o", out, "--encoder", "nonesuch"}, "no video encoder 'nonesuch'"},
        {{"join", a, b, "-o", Out("out.webm"), "--encoder", "ffv1"}, ".webm files cannot hold ffv1 video"},
        {{"join", a, b, "-o", Out("out.gif")}, "for an edit"},
        {{}, "no command given; the commands are list, render, sheet, join and demo"},
        {{"rendr", "fade", a, b, "-o", out}, "unknown command 'rendr' (did you mean 'render'?)"},
        {{"-j", "2", "shet", "fade", a, b, "-o", out}, "unknown command 'shet' (did you mean 'sheet'?)"},
        {{"--duration", "3", "render", "fade", a, b, "-o", out}, "--duration is an option of 'render'"},
        {{"--frames", "3", "sheet", "fade", a, b, "-o", Out("s.png")}, "--frames is an option of 'sheet'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        RunResult result = Segue(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.rfind("segue: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(Files(dir_), kept);
    }
    EXPECT_TRUE(ReadFile(Out("same.y4m")) == ReadFile(a));
}

// A signal during a render removes the temporary output, and the process
// then dies of that signal, as a shell loop expects.
TEST_F(HostCli, EverySignalThatEndsTheRunRemovesTheTemporaryOutput) {
    for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1}) {
        SCOPED_TRACE(strsignal(number));
        const fs::path out = dir_ / "out";
        fs::create_directory(out);
        StartedProgram child = StartProgram({SEGUE_CLI_PATH, "render", "wave", Input("a.mp4"), Input("b.mkv"), "-o",
                                             (out / "slow.mp4").string(), "--size", "1280x720", "--duration", "600"});
        ASSERT_GT(child.pid, 0);
        // Signalled once the temporary file has its header (the empty file
        // that checks the folder is gone by then) and frames are flowing.
        auto started = [&] {
            for (const std::string& name : Files(out)) {
                std::error_code gone;
                const std::uintmax_t size = fs::file_size(out / name, gone);
                if (!gone && size > 0) return true;
            }
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!started() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(started());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child.pid, number);
        RunResult result = FinishProgram(child);
        EXPECT_EQ(result.status, 128 + number) << result.err;
        EXPECT_EQ(result.err, "segue: interrupted\n");
        EXPECT_EQ(Files(out), std::vector<std::string>{});
        fs::remove_all(out);
    }
}

// Writing to a pipe that nobody reads blocks for good; a signal still ends
// the run at once, whichever of its threads the kernel hands it to.
TEST_F(HostCli, SignalEndsARenderStuckOnAFullPipe) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const fs::path errPath = dir_ / "stuck.err";
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(pipeEnds[1], 1);
        dup2(err, 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const std::vector<std::string> argv = {SEGUE_CLI_PATH, "render", "wave", Input("a.y4m"), Input("b.y4m"),
                                               "-o", "-", "-q", "--size", "640x360", "--duration", "600"};
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    ASSERT_GT(child, 0);
    close(pipeEnds[1]);
    // The pipe holds less than one frame: once bytes wait in it, the writer
    // is blocked and every queue behind it fills.
    int waiting = 0;
    for (int i = 0; i < 3000 && waiting == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(pipeEnds[0], FIONREAD, &waiting);
    }
    EXPECT_GT(waiting, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "still running 30 s after SIGTERM";
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(ReadFile(errPath), "segue: interrupted\n");
    }
    close(pipeEnds[0]);
}

// Waits for `child` to end, for at most `seconds`; kills it and fails after
// that.
RunResult FinishWithin(StartedProgram& child, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        siginfo_t info{};
        // WNOWAIT: FinishProgram reaps it and collects what it wrote.
        if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child.pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            ADD_FAILURE() << "still running " << seconds << " s on";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return FinishProgram(child);
}

// Whether `found` becomes true within `seconds`, polled.
template <typename Found>
bool Within(int seconds, Found found) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!found()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// An input that stops sending blocks its read for good: a FIFO that no one
// opens, one opened that stays empty, one that stops partway through a
// clip. A signal still ends the run at once, whichever of its threads
// reads, and leaves nothing in the output's folder.
TEST_F(HostCli, SignalEndsARunStalledOnAnInput) {
    enum class Stall { kNoWriter, kEmpty, kPartway };
    struct Case {
        const char* command;
        Stall stall;
        int signal;
    };
    // Partway: the header and four of a.y4m's sixteen frames.
    const std::string partway = ReadFile(Input("a.y4m")).substr(0, 36000);
    const std::string fifo = Out("clip.fifo");
    const fs::path out = dir_ / "out";
    for (const Case& c : {Case{"render", Stall::kNoWriter, SIGINT}, Case{"render", Stall::kNoWriter, SIGTERM},
                          Case{"render", Stall::kEmpty, SIGINT}, Case{"render", Stall::kPartway, SIGTERM},
                          Case{"render", Stall::kPartway, SIGINT}, Case{"join", Stall::kPartway, SIGTERM},
                          Case{"join", Stall::kNoWriter, SIGINT}}) {
        SCOPED_TRACE(std::string(c.command) + " stalled " + std::to_string(static_cast<int>(c.stall)) + " by " +
                     strsignal(c.signal));
        fs::create_directory(out);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opened for reading and writing, a FIFO opens at once on Linux and
        // keeps a writer that never sends more.
        int writer = -1;
        if (c.stall != Stall::kNoWriter) {
            writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(writer, 0) << std::strerror(errno);
        }
        if (c.stall == Stall::kPartway) {
            ASSERT_EQ(write(writer, partway.data(), partway.size()), static_cast<ssize_t>(partway.size()));
        }
        const std::string output = (out / "stalled.mp4").string();
        std::vector<std::string> argv = {SEGUE_CLI_PATH, c.command};
        if (std::strcmp(c.command, "render") == 0) argv.push_back("fade");
        argv.insert(argv.end(), {Input("a.y4m"), fifo, "-o", output, "--duration", "0.5"});
        StartedProgram child = StartProgram(argv);
        ASSERT_GT(child.pid, 0);
        // The output is claimed, with the signal handlers in place, before
        // the inputs are opened; then the reads get to the stall.
        EXPECT_TRUE(Within(20, [&] { return fs::exists(out / ".stalled.mp4.lock"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(child.pid, c.signal);
        RunResult result = FinishWithin(child, 30);
        EXPECT_EQ(result.status, 128 + c.signal) << result.err;
        EXPECT_EQ(result.err, "segue: interrupted\n");
        EXPECT_EQ(Files(out), std::vector<std::string>{});
        if (writer >= 0) close(writer);
        fs::remove(fifo);
        fs::remove_all(out);
    }
}

// A second run writing an output that a first is writing fails at its
// start when it may not overwrite; the claim of a run that was killed
// stands in no one's way, and the next run removes it.
TEST_F(HostCli, SecondRunOfOneOutputFailsAtItsStart) {
    const std::string out = Out("slow.mp4");
    StartedProgram first = StartProgram({SEGUE_CLI_PATH, "render", "wave", Input("a.mp4"), Input("b.mkv"), "-o", out,
                                         "--size", "1280x720", "--duration", "600"});
    ASSERT_GT(first.pid, 0);
    EXPECT_TRUE(Within(60, [&] {
        for (const std::string& name : Files(dir_)) {
            std::error_code gone;
            if (name.rfind(".slow.mp4.", 0) == 0 && name != ".slow.mp4.lock" && fs::file_size(dir_ / name, gone) > 0)
                return true;
        }
        return false;
    })) << "the first run writes";
    RunResult second = Segue({"render", "fade", Input("a.y4m"), Input("b.y4m"), "-o", out, "--duration", "0.5"});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "segue: cannot write " + out + ": another run of segue is writing it\n");
    EXPECT_FALSE(fs::exists(out));

    kill(first.pid, SIGKILL);
    FinishProgram(first);
    RunResult third = Segue({"render", "fade", Input("a.y4m"), Input("b.y4m"), "-o", out, "--duration", "0.5"});
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_TRUE(fs::exists(out));
    // What SIGKILL leaves: the killed run's temporary file, and no claim.
    std::vector<std::string> left = Files(dir_);
    EXPECT_EQ(left.size(), 2u);
    for (const std::string& name : left) EXPECT_TRUE(name == "slow.mp4" || name.rfind(".slow.mp4.", 0) == 0) << name;
    EXPECT_EQ(std::count(left.begin(), left.end(), ".slow.mp4.lock"), 0);
}

// Every output is synced to its disk before it takes its name, and its
// folder after, so that a crash never leaves a named output that is empty
// or short. strace shows the calls as they are made.
TEST_F(HostCli, EveryOutputIsSyncedBeforeItTakesItsName) {
    if (std::strlen(SEGUE_STRACE) == 0) GTEST_SKIP() << "strace is needed (Debian's strace package)";
    if (RunProgram({SEGUE_STRACE, "-o", "/dev/null", "/bin/true"}).status != 0)
        GTEST_SKIP() << "strace may not trace here";
    const std::string a = Input("a.y4m");
    const std::string b = Input("b.y4m");
    struct Case {
        std::vector<std::string> args;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{"render", "fade", a, b, "--duration", "0.5"}, "out.y4m"},
        {{"render", "fade", a, b, "--duration", "0.5", "--size", "96x54"}, "out.mp4"},
        {{"render", "fade", a, b, "--duration", "0.5", "--size", "96x54"}, "out.mkv"},
        {{"render", "fade", a, b, "--duration", "0.5"}, "out.png"},
        {{"render", "fade", a, b, "--duration", "0.5"}, "out.gif"},
        {{"sheet", "fade", a, b, "--duration", "0.5"}, "sheet.png"},
        {{"join", Input("l1.mkv"), Input("l2.mkv"), "--duration", "0.5"}, "join.mkv"},
        // Overwriting renames rather than links.
        {{"render", "fade", a, b, "--duration", "0.5", "-y"}, "out.y4m"},
    };
    const fs::path out = dir_ / "out";
    fs::create_directory(out);
    const std::string folder = fs::canonical(out).string();
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown + c.name);
        const std::string log = Out("trace.log");
        std::vector<std::string> argv = {SEGUE_STRACE, "-f", "-qq", "-y", "-o", log, "-e",
                                         "trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2",
                                         SEGUE_CLI_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.insert(argv.end(), {"-o", (out / c.name).string()});
        // LeakSanitizer cannot run under a tracer: an AddressSanitizer
        // build checks its leaks in the other tests.
        const char* asan = std::getenv("ASAN_OPTIONS");
        RunResult result =
            RunProgram(argv, {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}});
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> calls;
        std::istringstream lines(ReadFile(log));
        for (std::string line; std::getline(lines, line);) calls.push_back(line);
        // The call that names the output: its temporary file's name, then
        // the output's.
        const std::string temp = "/." + c.name + ".";
        const std::string named = (out / c.name).string() + "\"";
        std::size_t naming = calls.size();
        std::string tempName;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const std::size_t at = calls[i].find(temp);
            if (at != std::string::npos && calls[i].find(named) != std::string::npos &&
                (calls[i].find(" link") != std::string::npos || calls[i].find(" rename") != std::string::npos)) {
                naming = i;
                const std::size_t end = calls[i].find('"', at);
                tempName = calls[i].substr(at + 1, end - at - 1);
            }
        }
        ASSERT_LT(naming, calls.size()) << ReadFile(log);
        bool fileSynced = false;
        for (std::size_t i = 0; i < naming; ++i)
            fileSynced = fileSynced || (calls[i].find("sync(") != std::string::npos &&
                                        calls[i].find("<" + folder + "/" + tempName + ">) = 0") != std::string::npos);
        bool folderSynced = false;
        for (std::size_t i = naming + 1; i < calls.size(); ++i)
            folderSynced = folderSynced || (calls[i].find("fsync(") != std::string::npos &&
                                            calls[i].find("<" + folder + ">) = 0") != std::string::npos);
        EXPECT_TRUE(fileSynced) << ReadFile(log);
        EXPECT_TRUE(folderSynced) << ReadFile(log);
        EXPECT_TRUE(fs::file_size(out / c.name) > 0);
        if (c.args.back() != "-y") fs::remove(out / c.name);
    }
}

// Runs segue with standard error (and in and out) on a terminal of
// `columns` columns, and returns what it drew there.
std::string RunOnTerminal(const std::vector<std::string>& argv, int columns) {
    const RunResult run = segue_test::RunOnTerminal(argv, columns);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    return run.out;
}

TEST_F(HostCli, ProgressBarFitsTheTerminal) {
    for (int columns : {40, 80, 12}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        const std::string drawn =
            RunOnTerminal({SEGUE_CLI_PATH, "join", Input("l1.mkv"), Input("l2.mkv"), "-o", Out("bar.mkv"), "-y",
                           "--encoder", "ffv1"},
                          columns);
        EXPECT_NE(drawn.find("/75"), std::string::npos) << drawn;
        std::size_t longest = 0;
        std::size_t from = 0;
        while (from < drawn.size()) {
            std::size_t end = drawn.find_first_of("\r\n", from);
            if (end == std::string::npos) end = drawn.size();
            longest = std::max(longest, end - from);
            from = end + 1;
        }
        EXPECT_LT(longest, static_cast<std::size_t>(columns)) << drawn;
        if (columns == 80) {
            EXPECT_NE(drawn.find("join                     [###"), std::string::npos) << drawn;
        }
    }
}

// A warning from a decoding thread (a damaged clip) while the bar is drawn
// comes on a line of its own, and the bar is drawn again below it. Built
// with ThreadSanitizer, the run also shows that the two never race.
TEST_F(HostCli, WarningWhileTheBarIsDrawnHasALineOfItsOwn) {
    const std::string cut = Input("cut.mp4");
    const std::string drawn = RunOnTerminal({SEGUE_CLI_PATH, "render", "fade", cut, Input("still.png"), "-o",
                                             Out("t.y4m"), "--duration", "4", "--fps", "10"},
                                            80);
    const std::string warning = "segue: warning: " + cut + " is damaged after ";
    const std::size_t at = drawn.find(warning);
    ASSERT_NE(at, std::string::npos) << drawn;
    EXPECT_EQ(drawn.find(warning, at + 1), std::string::npos) << "said once: " << drawn;
    EXPECT_LT(drawn.find("fade "), at) << "the bar comes first: " << drawn;
    // The terminal shows each newline as "\r\n".
    EXPECT_EQ(drawn.substr(at - 2, 2), "\r\n") << "after the bar's line: " << drawn;
    const std::size_t end = drawn.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << drawn;
    std::size_t below = end + 2;
    if (drawn.compare(below, 1, "\r") == 0) ++below;
    EXPECT_EQ(drawn.substr(below, 5), "fade ") << "the bar again below: " << drawn;
    EXPECT_NE(drawn.find("40/40", end), std::string::npos) << drawn;
}

// "wave" covers the frame only from a position that depends on the frame's
// shape (1.49 s at 97x55, 1.51 s at 64x36): a shorter one is said once.
TEST_F(HostCli, ShortWaveIsSaidOnce) {
    const std::string a = Input("a.y4m");
    const std::string b = Input("b.y4m");
    const std::string out = Out("out.y4m");
    struct Case {
        std::vector<std::string> args;
        std::string warning;  // "" for none
    };
    const std::string jump = "segue: warning: \"wave\" ends with a jump to the incoming clip at ";
    const std::vector<Case> cases = {
        {{"render", "wave", a, b, "-o", out, "--duration", "1.48"},
         jump + "1.48 s: its disc covers a 97x55 frame from 1.49 s on (--duration 1.49 or more)\n"},
        // A number may carry an exponent.
        {{"render", "wave", a, b, "-o", out, "--duration", "148e-2"},
         jump + "1.48 s: its disc covers a 97x55 frame from 1.49 s on (--duration 1.49 or more)\n"},
        {{"render", "wave", a, b, "-o", out, "--duration", "1.5"}, ""},
        {{"render", "1", a, b, "-o", out, "--duration", "1.5", "--size", "64x36"},
         jump + "1.5 s: its disc covers a 64x36 frame from 1.51 s on (--duration 1.51 or more)\n"},
        {{"render", "wave", a, b, "-o", out, "--duration", "1", "-q"}, ""},
        {{"render", "fade", a, b, "-o", out, "--duration", "1"}, ""},
        {{"join", Input("l2.mkv"), Input("l2.mkv"), Input("l2.mkv"), "-o", out, "--transition", "wave,wave"},
         jump + "1 s: its disc covers a 96x54 frame from 1.51 s on (--duration 1.51 or more)\n"},
        {{"join", Input("l2.mkv"), Input("l2.mkv"), "-o", out, "--transition", "fade"}, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.args;
        args.push_back("-y");
        RunResult result = Segue(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, c.warning);
    }
}

// FLAC beside lossless video keeps a 32-bit source's depth as far as FFmpeg's
// FLAC goes (24 bits), rather than cutting it to 16.
TEST_F(HostCli, LosslessJoinKeepsTheSoundsDepth) {
    const std::string out = Out("deep.mkv");
    RunResult result = Segue({"join", Input("l1-s32.mkv"), Input("l2.mkv"), "-o", out, "--encoder", "ffv1"});
    ASSERT_EQ(result.status, 0) << result.err;
    RunResult probe = RunProgram({SEGUE_FFPROBE, "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "stream=codec_name,sample_fmt", "-of", "compact=p=0", out});
    EXPECT_EQ(probe.out, "codec_name=flac|sample_fmt=s32\n");
    auto decode32 = [&](const std::string& path) {
        RunResult decoded = RunProgram({SEGUE_FFMPEG, "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s32le", "-"});
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        std::vector<int32_t> samples(decoded.out.size() / 4);
        std::memcpy(samples.data(), decoded.out.data(), samples.size() * 4);
        return samples;
    };
    const std::vector<int32_t> source = decode32(Input("l1-s32.mkv"));
    const std::vector<int32_t> joined = decode32(out);
    // The first second, before the cross-fade, is the source's sound to
    // within the last 8 bits (16 bits would leave 16).
    const std::size_t alone = 48000 * 2;
    ASSERT_GE(source.size(), alone);
    ASSERT_GE(joined.size(), alone);
    int64_t worst = 0;
    for (std::size_t i = 0; i < alone; ++i)
        worst = std::max<int64_t>(worst, std::llabs(static_cast<int64_t>(joined[i]) - source[i]));
    EXPECT_LE(worst, 512);
}

// libx265 logs on its own; --quiet means a silent run.
TEST_F(HostCli, QuietJoinWithLibx265PrintsNothing) {
    RunResult result =
        Segue({"join", Input("l1.mkv"), Input("l2.mkv"), "-o", Out("quiet.mkv"), "--encoder", "libx265", "-q"});
    if (result.err.find("no video encoder 'libx265'") != std::string::npos) GTEST_SKIP() << result.err;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

// The demo as the CTest fixture HostCli.DemoRenders wrote it, with
// `segue demo -o DIR --quiet --jobs 4` and exit status 0.
TEST_F(HostCli, DemoWritesEveryFileAndAnIndexThatNamesThem) {
    const fs::path demo = SEGUE_DEMO_DIR;
    ASSERT_TRUE(fs::is_regular_file(demo / "index.html"))
        << demo << ": run this test through ctest, whose fixture HostCli.DemoRenders renders the demo";
    std::vector<std::string> expected = {"index.html", "reel.mp4"};
    const std::string index = ReadFile(demo / "index.html");
    // The studio page, in builds with emscripten and npm, linked from the
    // index; none otherwise.
    if (SEGUE_DEMO_HAS_STUDIO) expected.push_back("studio.html");
    EXPECT_EQ(index.find("href=\"studio.html\"") != std::string::npos, static_cast<bool>(SEGUE_DEMO_HAS_STUDIO));
    for (int32_t i = 0; i < plugin_.getTransCount(); ++i) {
        const std::string name = Narrow(plugin_.getTransInfo(i)->name);
        SCOPED_TRACE(name);
        for (const std::string& file : {name + ".mp4", name + "-preview.png", name + "-sheet.png"}) {
            expected.push_back(file);
            EXPECT_NE(index.find("\"" + file + "\""), std::string::npos) << file;
        }
        EXPECT_NE(index.find("<h2>" + name + "</h2>"), std::string::npos);
        EXPECT_NE(index.find(Narrow(plugin_.getTransInfo(i)->id)), std::string::npos);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(demo), expected);

    std::string video = Probe((demo / (TransitionNames()[0] + ".mp4")).string());
    EXPECT_NE(video.find("width=1280\nheight=720\npix_fmt=yuv420p\n"), std::string::npos) << video;
    EXPECT_NE(video.find("nb_read_frames=50\n"), std::string::npos) << video;
    // The reel: six pieces of 3.44 s, five cuts of 1.52 s (long enough for
    // the wave to cover 1280x720), 516 - 190 frames.
    EXPECT_NE(index.find("\"reel.mp4\""), std::string::npos);
    EXPECT_LT(index.find("reel.mp4"), index.find("<h2>" + TransitionNames()[0] + "</h2>")) << "the reel comes first";
    std::string reel = Probe((demo / "reel.mp4").string());
    EXPECT_NE(reel.find("codec_name=h264\nwidth=1280\nheight=720\npix_fmt=yuv420p\n"), std::string::npos) << reel;
    EXPECT_NE(reel.find("nb_read_frames=326\n"), std::string::npos) << reel;
    std::string preview = Probe((demo / (TransitionNames()[0] + "-preview.png")).string());
    EXPECT_NE(preview.find("codec_name=apng\nwidth=480\nheight=270\n"), std::string::npos) << preview;
    EXPECT_NE(preview.find("nb_read_frames=50\n"), std::string::npos) << preview;

    // A second run refuses to replace the files, before touching any.
    RunResult again = Segue({"demo", "-o", demo.string(), "--quiet"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(Files(demo), expected);
}

// ffprobe's compact lines as key=value maps: the streams, then the container.
std::vector<std::map<std::string, std::string>> ParseCompact(const std::string& text) {
    std::vector<std::map<std::string, std::string>> sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> section;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            const std::size_t equals = field.find('=');
            if (equals != std::string::npos) section[field.substr(0, equals)] = field.substr(equals + 1);
        }
        sections.push_back(section);
    }
    return sections;
}

// Clips of other sizes, rates, display aspects and sound (one without, a
// still, a rotated one): the edit takes the first clip's size and rate and
// lasts the clips' frames less one transition per cut.
TEST_F(HostCli, JoinLastsTheClipsLessTheOverlapsWithOneSoundTrack) {
    // 0.4 s at 25 fps is 10 frames per cut; the clips last 50, 50, 38
    // (1.5 s still) and 25 frames: 163 - 3 x 10 = 133 frames, 5.32 s.
    const std::vector<std::string> clips = {Input("j1.mp4"), Input("j2.mkv"), Input("still.png"), Input("rot90.mp4")};
    struct Case {
        const char* file;
        std::vector<std::string> extra;
        const char* video;
        const char* audio;  // nullptr: no sound track
        const char* audioRate;
    };
    const std::vector<Case> cases = {
        {"out.mp4", {}, "h264", "aac", "44100"},
        {"out.mov", {}, "h264", "aac", "44100"},
        {"out.webm", {}, "vp9", "opus", "48000"},
        {"out.mkv", {"--encoder", "ffv1"}, "ffv1", "flac", "44100"},
        {"out.y4m", {}, "rawvideo", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"join"};
        args.insert(args.end(), clips.begin(), clips.end());
        args.insert(args.end(), {"-o", Out(c.file), "--duration", "0.4", "--still", "1.5", "--transition",
                                 "wave,drop_bounce"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult result = Segue(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string shortWave = "segue: warning: \"wave\" ends with a jump to the incoming clip at 0.4 s: its "
                                      "disc covers a 160x90 frame from 1.51 s on (--duration 1.51 or more)\n";
        if (c.audio == nullptr) {
            EXPECT_EQ(result.err, shortWave + "segue: warning: " + Out(c.file) +
                                      " has no sound track: the clips' sound is left out\n");
        } else {
            EXPECT_EQ(result.err, shortWave);
        }
        RunResult probe = RunProgram({SEGUE_FFPROBE, "-v", "error", "-count_frames", "-show_entries",
                                      "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,"
                                      "sample_rate,channels",
                                      "-of", "compact=p=0", Out(c.file)});
        ASSERT_EQ(probe.status, 0) << probe.err;
        auto streams = ParseCompact(probe.out);
        ASSERT_EQ(streams.size(), c.audio == nullptr ? 1u : 2u) << probe.out;
        EXPECT_EQ(streams[0]["codec_type"], "video");
        EXPECT_EQ(streams[0]["codec_name"], c.video);
        EXPECT_EQ(streams[0]["width"], "160");
        EXPECT_EQ(streams[0]["height"], "90");
        EXPECT_EQ(streams[0]["r_frame_rate"], "25/1");
        EXPECT_EQ(streams[0]["nb_read_frames"], "133");
        if (c.audio != nullptr) {
            EXPECT_EQ(streams[1]["codec_name"], c.audio);
            EXPECT_EQ(streams[1]["sample_rate"], c.audioRate);
            EXPECT_EQ(streams[1]["channels"], "1") << "the first clip with sound sets the layout";
            // In sync over the whole edit: the sound ends with the last
            // picture, to within one audio frame.
            const double seconds = static_cast<double>(DecodeAudio(Out(c.file)).size()) / 2 / 48000;
            EXPECT_NEAR(seconds, 5.32, 1024.0 / 44100) << "sound lasts " << seconds << " s";
        }
        ExpectDecodesCleanly(Out(c.file));
    }
}

// A lossless join shows the clips' own frames outside the overlaps, the
// plug-in's frames inside them, and the clips' own samples outside the
// cross-fades, which mix the two sides along the chosen curve.
TEST_F(HostCli, LosslessJoinIsTheClipsAndThePluginExactly) {
    const char* names[] = {"l1.mkv", "l2.mkv", "l3.mkv"};
    std::vector<Y4m> clips(3);
    std::vector<std::vector<int16_t>> sound(3);
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(ParseY4m(DecodeVideo(Input(names[k])), clips[k]));
        if (k != 1) sound[k] = DecodeAudio(Input(names[k]));
    }
    ASSERT_EQ(clips[0].frames.size(), 50u);
    ASSERT_EQ(clips[1].frames.size(), 50u);
    ASSERT_EQ(clips[2].frames.size(), 40u);
    const int n = 15;  // 0.6 s at 25 fps
    const int64_t starts[3] = {0, 35, 70};
    const int total = 110;
    const char* cuts[2] = {"wave", "v_random_line"};
    const int jobs = 2;
    const int width = clips[0].width;
    const int height = clips[0].height;

    struct Curve {
        const char* name;
        double (*out)(double t);
        double (*in)(double t);
    };
    const Curve curves[] = {
        {"equal-power", [](double t) { return std::cos(t * M_PI / 2); }, [](double t) { return std::sin(t * M_PI / 2); }},
        {"linear", [](double t) { return 1 - t; }, [](double t) { return t; }},
    };
    for (const Curve& curve : curves) {
        SCOPED_TRACE(curve.name);
        const std::string out = Out(std::string("edit-") + curve.name + ".mkv");
        RunResult result = Segue({"join", Input(names[0]), Input(names[1]), Input(names[2]), "-o", out, "--encoder",
                                  "ffv1", "--duration", "0.6", "--transition", "wave,v_random_line", "--jobs",
                                  std::to_string(jobs), "--audio-curve", curve.name});
        ASSERT_EQ(result.status, 0) << result.err;

        Y4m edit;
        ASSERT_TRUE(ParseY4m(DecodeVideo(out), edit));
        ASSERT_EQ(edit.frames.size(), static_cast<std::size_t>(total));
        ASSERT_EQ(edit.width, width);
        std::vector<std::string> expected;
        for (int k = 0; k < 3; ++k) {
            const int length = static_cast<int>(clips[k].frames.size());
            for (int j = k == 0 ? 0 : n; j < length - (k == 2 ? 0 : n); ++j) expected.push_back(clips[k].frames[j]);
            if (k == 2) break;
            std::vector<std::string> a(clips[k].frames.end() - n, clips[k].frames.end());
            std::vector<std::string> b(clips[k + 1].frames.begin(), clips[k + 1].frames.begin() + n);
            const TransInfo* info = nullptr;
            for (int32_t i = 0; i < plugin_.getTransCount(); ++i)
                if (Narrow(plugin_.getTransInfo(i)->name) == cuts[k]) info = plugin_.getTransInfo(i);
            ASSERT_NE(info, nullptr);
            for (const std::string& frame : segue_test::ExpectedFrames(*info, a, b, width, height, 0.6, jobs))
                expected.push_back(frame);
        }
        for (int f = 0; f < total; ++f) {
            const std::size_t at = FirstDifference(edit.frames[f], expected[f]);
            EXPECT_EQ(at, expected[f].size()) << "frame " << f << " differs first at byte " << at;
        }

        // 25 fps at 48 kHz: 1920 samples a frame.
        const std::vector<int16_t> mixed = DecodeAudio(out);
        ASSERT_EQ(mixed.size(), static_cast<std::size_t>(total) * 1920 * 2);
        auto clipSample = [&](int k, int64_t s, int channel) -> double {
            const int64_t at = (s - starts[k] * 1920) * 2 + channel;
            if (k == 1 || at < 0 || at >= static_cast<int64_t>(sound[k].size())) return 0.0;
            return sound[k][static_cast<std::size_t>(at)];
        };
        int64_t wrong = 0;
        for (int64_t s = 0; s < total * 1920; ++s) {
            for (int channel = 0; channel < 2; ++channel) {
                double want = 0;
                // Cut k's cross-fade covers frames starts[k + 1] .. + n.
                int k = 0;
                while (k < 2 && s >= starts[k + 1] * 1920) ++k;
                const int64_t fadeBegin = starts[k] * 1920;
                if (k > 0 && s < fadeBegin + n * 1920) {
                    const double t = (static_cast<double>(s - fadeBegin) + 0.5) / (n * 1920);
                    want = curve.out(t) * clipSample(k - 1, s, channel) + curve.in(t) * clipSample(k, s, channel);
                    if (std::abs(mixed[static_cast<std::size_t>(2 * s + channel)] - want) > 1.0) ++wrong;
                } else if (mixed[static_cast<std::size_t>(2 * s + channel)] != clipSample(k, s, channel)) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "samples off the clips' own or the cross-fade";
    }
}

// Sound that starts after a clip's first picture is preceded by silence,
// sound from before it is cut: either way it stays in step with the
// pictures.
TEST_F(HostCli, JoinKeepsEachClipsSoundInStepWithItsPictures) {
    const std::vector<int16_t> own = DecodeAudio(Input("l1.mkv"));
    struct Case {
        const char* clip;
        int64_t shift;  // output sample s is the clip's own sample s - shift
    };
    for (const Case& c : {Case{"late-sound.mkv", 24000}, Case{"early-sound.mkv", -14400}}) {
        SCOPED_TRACE(c.clip);
        RunResult result = Segue({"join", Input(c.clip), Input("l2.mkv"), "-o", Out("step.mkv"), "-y", "--encoder",
                                  "ffv1", "--duration", "0.2"});
        ASSERT_EQ(result.status, 0) << result.err;
        // Two 2 s clips less one 0.2 s cut, however late either stream starts.
        EXPECT_NE(Probe(Out("step.mkv")).find("nb_read_frames=95\n"), std::string::npos);
        const std::vector<int16_t> mixed = DecodeAudio(Out("step.mkv"));
        // The first clip alone: until its cut 0.2 s before its end.
        const int64_t alone = static_cast<int64_t>(1.8 * 48000);
        ASSERT_GE(mixed.size(), static_cast<std::size_t>(2 * alone));
        int64_t wrong = 0;
        for (int64_t s = 0; s < alone; ++s) {
            const int64_t at = s - c.shift;
            const int16_t want = at >= 0 && 2 * at < static_cast<int64_t>(own.size()) ? own[static_cast<std::size_t>(2 * at)] : 0;
            if (mixed[static_cast<std::size_t>(2 * s)] != want) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Display aspect and rotation: a rotated clip comes out upright as ffmpeg
// shows it; an anamorphic clip keeps its sample aspect; a clip of another
// display aspect is fitted inside, centred on black, not stretched.
TEST_F(HostCli, ClipsKeepTheirDisplayAspectAndRotation) {
    struct Case {
        std::vector<std::string> args;
        const char* header;  // start of the Y4M header
        int pillar;          // black columns each side of the last frame
    };
    const std::vector<Case> cases = {
        {{"render", "fade", Input("rot90.mp4"), Input("upright.mp4")}, "YUV4MPEG2 W90 H160 F25:1 Ip A1:1 ", 0},
        {{"render", "fade", Input("rot180.mp4"), Input("upright.mp4")}, "YUV4MPEG2 W160 H90 F25:1 Ip A1:1 ", 0},
        // 160 x 90 samples of 64:45 show 2.53:1; a 16:9 clip is 112 samples
        // wide inside, 24 black on either side.
        {{"render", "fade", Input("anamorphic.mkv"), Input("upright.mp4")}, "YUV4MPEG2 W160 H90 F10:1 Ip A64:45 ", 24},
        {{"join", Input("anamorphic.mkv"), Input("upright.mp4")}, "YUV4MPEG2 W160 H90 F10:1 Ip A64:45 ", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", Out("aspect.y4m"), "-y", "--duration", "0.5"});
        RunResult result = Segue(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string bytes = ReadFile(Out("aspect.y4m"));
        EXPECT_EQ(bytes.rfind(c.header, 0), 0u) << bytes.substr(0, bytes.find('\n'));
        Y4m video;
        ASSERT_TRUE(ParseY4m(bytes, video));
        ASSERT_FALSE(video.frames.empty());
        if (c.args[0] == "render" && c.pillar == 0) {
            // The first frame of a fade is the outgoing clip as it is.
            Y4m shown;
            ASSERT_TRUE(ParseY4m(DecodeVideo(c.args[2]), shown));
            EXPECT_TRUE(video.frames[0] == shown.frames[0]) << "not the picture ffmpeg shows upright";
        }
        // The last frame is the incoming clip alone.
        const std::string& last = video.frames.back();
        int blackColumns = 0;
        while (blackColumns < video.width) {
            bool black = true;
            for (int row = 0; row < video.height && black; ++row)
                black = static_cast<uint8_t>(last[static_cast<std::size_t>(row) * video.width + blackColumns]) == 16 &&
                        static_cast<uint8_t>(last[static_cast<std::size_t>(row) * video.width + video.width - 1 -
                                                  blackColumns]) == 16;
            if (!black) break;
            ++blackColumns;
        }
        EXPECT_EQ(blackColumns, c.pillar);
    }
    RunResult result = Segue({"render", "fade", Input("anamorphic.mkv"), Input("upright.mp4"), "-o", Out("sar.mp4"),
                              "--duration", "0.5"});
    ASSERT_EQ(result.status, 0) << result.err;
    RunResult probe = RunProgram({SEGUE_FFPROBE, "-v", "error", "-show_entries", "stream=sample_aspect_ratio", "-of",
                                  "default=noprint_wrappers=1", Out("sar.mp4")});
    EXPECT_EQ(probe.out, "sample_aspect_ratio=64:45\n");
}

// A file cut off where its container gives no read error still gives one
// warning, in a render and in a join.
TEST_F(HostCli, CutOffClipsAreNamedInEveryContainer) {
    for (const char* name : {"cut.mp4", "cut.mkv", "cut.webm", "cut.ts"}) {
        const std::string cut = Input(name);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"render", "fade", cut, Input("still.png"), "--duration", "4", "--fps", "10"},
              std::vector<std::string>{"join", cut, Input("a.y4m"), "--duration", "0.5"}}) {
            SCOPED_TRACE(args[0] + " " + name);
            std::vector<std::string> run = args;
            run.insert(run.end(), {"-o", Out("cut.y4m"), "-y"});
            RunResult result = Segue(run);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err.rfind("segue: warning: " + cut + " is damaged after ", 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
    RunResult whole = Segue({"join", Input("whole.ts"), Input("whole.mkv"), Input("whole.webm"), "-o",
                             Out("whole.y4m"), "--duration", "0.5"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "") << "no warning for the whole files";
}

// Where the container guesses its length or gives none, a join takes it
// from the frames, and shows them as ffmpeg decodes them.
TEST_F(HostCli, JoinTakesTheLengthFromTheFramesWhereTheContainerGuessesIt) {
    RunResult apng = Segue({"render", "fade", Input("a.y4m"), Input("b.y4m"), "-o", Out("own.png"), "--duration",
                            "1.2"});
    ASSERT_EQ(apng.status, 0) << apng.err;
    struct Case {
        std::string clip;
        int frames;       // its own, at its rate
        bool compare;     // yuv420p of the output's size: frames copied as they are
    };
    const std::vector<Case> cases = {
        {Input("twice.ts"), 60, true},
        {Input("program.mpg"), 30, true},
        {Input("raw.h264"), 30, true},
        {Out("own.png"), 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        // l2.mkv lasts 2 s: 50 frames at 25 fps, 20 at the APNG's 10.
        const int rate = c.frames == 12 ? 10 : 25;
        const int n = rate == 25 ? 5 : 2;  // 0.2 s
        RunResult result = Segue({"join", c.clip, Input("l2.mkv"), "-o", Out("long.y4m"), "-y", "--duration", "0.2"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        Y4m edit;
        ASSERT_TRUE(ParseY4m(ReadFile(Out("long.y4m")), edit));
        EXPECT_EQ(edit.frames.size(), static_cast<std::size_t>(c.frames + 2 * rate - n));
        if (!c.compare) continue;
        // Every decoded frame once, whatever its timestamp says.
        RunResult decoded = RunProgram({SEGUE_FFMPEG, "-v", "error", "-i", c.clip, "-fps_mode", "passthrough", "-f",
                                        "yuv4mpegpipe", "-"});
        Y4m own;
        ASSERT_TRUE(ParseY4m(decoded.out, own));
        ASSERT_EQ(own.frames.size(), static_cast<std::size_t>(c.frames));
        int differing = 0;
        for (int f = 0; f < c.frames - n; ++f) differing += edit.frames[f] == own.frames[f] ? 0 : 1;
        EXPECT_EQ(differing, 0) << "frames other than the clip's own";
    }
}

// Every clip is checked before any work: a clip without a frame that
// decodes fails at once, wherever it is, and nothing is written.
TEST_F(HostCli, JoinChecksEveryClipBeforeAnyWork) {
    for (int place = 0; place < 3; ++place) {
        SCOPED_TRACE(place);
        std::vector<std::string> args = {"join", Input("l1.mkv"), Input("l2.mkv"), Input("l1.mkv")};
        args[static_cast<std::size_t>(place) + 1] = Input("broken.mp4");
        for (const std::string& out : {Out("edit.mp4"), std::string("-")}) {
            std::vector<std::string> run = args;
            run.insert(run.end(), {"-o", out, "--duration", "0.2"});
            RunResult result = Segue(run);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err.rfind("segue: cannot read " + Input("broken.mp4") + ": ", 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_TRUE(result.out.empty()) << result.out.size() << " bytes written before the error";
            EXPECT_TRUE(Files(dir_).empty());
        }
    }
}

// Clips are opened as the edit reaches them and closed once it is past:
// sixty clips with sound join within 64 open files.
TEST_F(HostCli, JoinOfSixtyClipsFitsInSixtyFourOpenFiles) {
    std::vector<std::string> args = {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$@\"", SEGUE_CLI_PATH, "join"};
    for (int k = 0; k < 60; ++k) args.push_back(Input("tiny.mp4"));
    args.insert(args.end(), {"-o", Out("sixty.mp4"), "--duration", "0.08"});
    RunResult result = RunProgram(args);
    ASSERT_EQ(result.status, 0) << result.err;
    // Six frames each, two of them shared at each of the 59 cuts.
    EXPECT_NE(Probe(Out("sixty.mp4")).find("nb_read_frames=242\n"), std::string::npos);
    EXPECT_NEAR(static_cast<double>(DecodeAudio(Out("sixty.mp4")).size()) / 2 / 48000, 242 / 25.0, 0.1);
}

// A pipe is read once, its pictures and sound from the same reading: from
// standard input and from a named pipe, the edit is the one made of the
// files themselves.
TEST_F(HostCli, JoinReadsClipsFromPipes) {
    const std::string fifo = Out("clip.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* name : {"l1.mkv", "twice.ts"}) {
        const std::string clip = Input(name);
        RunResult direct = Segue({"join", clip, Input("l3.mkv"), "-o", Out("direct.mkv"), "-y", "--encoder", "ffv1",
                                  "--duration", "0.2"});
        ASSERT_EQ(direct.status, 0) << direct.err;
        struct Case {
            const char* how;
            const char* script;  // $0 segue, $1 the clip, $2 the other clip, $3 the output, $4 the FIFO
        };
        for (const Case& c : {Case{"standard input", "cat \"$1\" | exec \"$0\" join /dev/stdin \"$2\" -o \"$3\" -y "
                                                      "--encoder ffv1 --duration 0.2"},
                              Case{"named pipe", "cat \"$1\" >\"$4\" & exec \"$0\" join \"$4\" \"$2\" -o \"$3\" -y "
                                                  "--encoder ffv1 --duration 0.2"}}) {
            SCOPED_TRACE(std::string(name) + " from " + c.how);
            RunResult piped = RunProgram({"/bin/sh", "-c", c.script, SEGUE_CLI_PATH, clip, Input("l3.mkv"),
                                          Out("piped.mkv"), fifo});
            ASSERT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(piped.err, "");
            EXPECT_TRUE(DecodeVideo(Out("piped.mkv")) == DecodeVideo(Out("direct.mkv")));
            EXPECT_TRUE(DecodeAudio(Out("piped.mkv")) == DecodeAudio(Out("direct.mkv")));
        }
    }
}

// x264 writes its settings into the stream: the preset's subpixel
// refinement (7 at medium, 2 at veryfast) and the constant quality.
TEST_F(HostCli, JoinGivesX264ItsPresetAndQuality) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{}, {"subme=7", "crf=18.0"}},
        {{"--preset", "veryfast", "--crf", "23"}, {"subme=2", "crf=23.0"}},
    };
    for (const auto& [extra, settings] : cases) {
        std::vector<std::string> args = {"join", Input("j1.mp4"), Input("j2.mkv"), "-o", Out("x264.mp4"), "-y",
                                         "--duration", "0.4"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult result = Segue(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string bytes = ReadFile(Out("x264.mp4"));
        for (const std::string& setting : settings)
            EXPECT_NE(bytes.find(" " + setting + " "), std::string::npos) << setting;
    }
}

TEST_F(HostCli, JoinHelpNamesItsOptionsAndDefaults) {
    RunResult help = Segue({"join", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"CLIPS", "--transition", "--duration", "--still", "--audio-curve", "--crf", "--encoder",
                             "--preset", "veryfast", "medium", "libx264", "18", "libvpx-vp9", "ffv1"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

}  // namespace
