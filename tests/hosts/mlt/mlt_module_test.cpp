// libmltsegue.so in Debian's own melt, headless: clips made by ffmpeg, melt's
// lossless outputs decoded by ffmpeg and compared with direct plug-in calls
// on the same decoded frames.
#include <framework/mlt.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/mlt/yuv422.h"
#include "support/expected_frames.h"
#include "support/plugin_loader.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using segue_test::Narrow;
using segue_test::ReadFile;
using segue_test::RunProgram;
using segue_test::RunResult;
using Args = std::vector<std::string>;
using Frames = std::vector<std::string>;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 25;
constexpr int kFrames = 50;  // 2 s
constexpr std::size_t kLuma = static_cast<std::size_t>(kWidth) * kHeight;
constexpr std::size_t kFrameBytes = kLuma * 3 / 2;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

int MaxDifference(const std::string& a, const std::string& b, std::size_t from, std::size_t to) {
    if (a.size() < to || b.size() < to) return 256;
    int most = 0;
    for (std::size_t i = from; i < to; ++i)
        most = std::max(most, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
    return most;
}

Args operator+(Args head, const Args& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct Size {
    int width;
    int height;
    std::size_t luma() const { return static_cast<std::size_t>(width) * height; }
    std::size_t frameBytes() const { return luma() * 3 / 2; }
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

constexpr Size kSize{kWidth, kHeight};

// Frames first .. first + count - 1 of the decoded clips as the module
// renders them: a transition of `count` frames on one fresh thread, in the
// order `order` of indices when given.
Frames DirectRender(const TransInfo& info, const Frames& sourceA, const Frames& sourceB, int first, int count,
                    Size size = kSize, const std::vector<int>& order = {}) {
    const Frames a(sourceA.begin() + first, sourceA.begin() + first + count);
    const Frames b(sourceB.begin() + first, sourceB.begin() + first + count);
    return segue_test::ExpectedFrames(info, a, b, size.width, size.height, static_cast<double>(count) / kFps, 1,
                                      order);
}

const TransInfo* FindRow(const segue_test::LoadedPlugin& plugin, const std::string& name) {
    for (int32_t i = 0; i < plugin.getTransCount(); ++i)
        if (Narrow(plugin.getTransInfo(i)->name) == name) return plugin.getTransInfo(i);
    return nullptr;
}

class MltModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new segue_test::ScratchFolder("segue-mlt-test");
        // The system's modules (but an installed segue module) and ours.
        const RunResult linked =
            RunProgram({"/bin/sh", SEGUE_MLT_MODULE_FOLDER, SEGUE_MLT_SYSTEM_MODULES, SEGUE_MLT_MODULE, Path("modules")});
        ASSERT_EQ(linked.status, 0) << linked.err;
        WriteProfile("profile", kWidth, kHeight);

        for (const auto& [source, name] : std::map<std::string, std::string>{
                 {"testsrc=size=160x120:rate=25", "a.mp4"},
                 {"smptebars=size=160x120:rate=25", "b.mp4"},
                 {"rgbtestsrc=size=160x120:rate=25", "c.mp4"}}) {
            const RunResult made =
                RunProgram({SEGUE_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                            std::to_string(kFrames), "-pix_fmt", "yuv420p", Path(name)});
            ASSERT_EQ(made.status, 0) << made.err;
        }
        // The clips as ffmpeg decodes them, which is what melt hands the
        // transition; and as melt writes them with no transition.
        sourceA_ = new Frames(Decode("a.mp4"));
        sourceB_ = new Frames(Decode("b.mp4"));
        sourceC_ = new Frames(Decode("c.mp4"));
        a_ = new Frames(RenderAlone("a.mp4", "profile", "A.mkv"));
        b_ = new Frames(RenderAlone("b.mp4", "profile", "B.mkv"));
    }

    static void TearDownTestSuite() {
        for (Frames** frames : {&sourceA_, &sourceB_, &sourceC_, &a_, &b_}) {
            delete *frames;
            *frames = nullptr;
        }
        delete dir_;
        dir_ = nullptr;
    }

    static std::string Path(const std::string& name) { return (dir_->path() / name).string(); }

    static void WriteProfile(const std::string& name, int width, int height, int colorspace = 601) {
        std::ofstream(Path(name)) << "description=segue test\nframe_rate_num=" << kFps
                                  << "\nframe_rate_den=1\nwidth=" << width << "\nheight=" << height
                                  << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                  << "display_aspect_num=" << width << "\ndisplay_aspect_den=" << height
                                  << "\ncolorspace=" << colorspace << "\n";
    }

    // melt with our module folder only; `plugin` sets SEGUE_PLUGIN, else the
    // module finds the plug-in from its own place in the build tree.
    // Debian's melt 7.12 now and then never ends after its consumer has
    // stopped (its main thread polls on alone, with or without this module
    // loaded). A run is bounded to 60 s and repeated once when melt had to be
    // killed, so that this fails or stalls no test.
    static RunResult Melt(const Args& arguments, const std::string& plugin = "") {
        RunResult run;
        for (int attempt = 0; attempt < 2; ++attempt) {
            run = RunProgram(
                Args{SEGUE_TIMEOUT, "-s", "KILL", "60", SEGUE_MELT, "-silent"} + arguments,
                {{"SEGUE_PLUGIN", plugin}, {"MLT_REPOSITORY", Path("modules")}, {"SDL_VIDEODRIVER", "dummy"}});
            if (run.status != 128 + 9) return run;
        }
        run.err += "\nmelt did not end within 60 s, twice";
        return run;
    }

    static Args Consumer(const std::string& output) {
        return {"-consumer", "avformat:" + Path(output), "real_time=-1", "vcodec=ffv1", "pix_fmt=yuv420p", "an=1"};
    }

    static Args Range(int in, int out) { return {"in=" + std::to_string(in), "out=" + std::to_string(out)}; }

    static Args Tracks(const std::string& profile) {
        return Args{"-profile", Path(profile), Path("a.mp4")} + Range(0, kFrames - 1) + Args{"-track", Path("b.mp4")} +
               Range(0, kFrames - 1);
    }

    static Frames Decode(const std::string& file, std::size_t frameBytes = kFrameBytes) {
        const RunResult decoded = RunProgram({SEGUE_FFMPEG, "-v", "error", "-y", "-i", Path(file), "-f", "rawvideo",
                                              "-pix_fmt", "yuv420p", Path(file + ".yuv")});
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        const std::string bytes = ReadFile(Path(file + ".yuv"));
        Frames frames;
        for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
            frames.push_back(bytes.substr(at, frameBytes));
        return frames;
    }

    // `frames` frames of `clip` as melt writes them with no transition.
    static Frames RenderAlone(const std::string& clip, const std::string& profile, const std::string& output,
                              std::size_t frameBytes = kFrameBytes, int frames = kFrames) {
        const RunResult run =
            Melt(Args{"-profile", Path(profile), Path(clip)} + Range(0, frames - 1) + Consumer(output));
        EXPECT_EQ(run.status, 0) << run.err;
        return Decode(output, frameBytes);
    }

    // `frames` as a lossless clip that melt reads.
    static void WriteClip(const std::string& name, const Frames& frames) {
        {
            std::ofstream raw(Path(name + ".raw"), std::ios::binary);
            for (const std::string& frame : frames) raw << frame;
        }
        const RunResult encoded =
            RunProgram({SEGUE_FFMPEG, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "160x120",
                        "-r", std::to_string(kFps), "-i", Path(name + ".raw"), "-c:v", "ffv1", Path(name)});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
    }

    static segue_test::ScratchFolder* dir_;
    static Frames* sourceA_;
    static Frames* sourceB_;
    static Frames* sourceC_;
    static Frames* a_;
    static Frames* b_;
};

segue_test::ScratchFolder* MltModule::dir_ = nullptr;
Frames* MltModule::sourceA_ = nullptr;
Frames* MltModule::sourceB_ = nullptr;
Frames* MltModule::sourceC_ = nullptr;
Frames* MltModule::a_ = nullptr;
Frames* MltModule::b_ = nullptr;

// The text of the first <TAG ...>...</TAG> in `xml` after `from`, and
// where it ends; "" where there is none.
std::string Element(const std::string& xml, const std::string& tag, std::size_t from = 0) {
    const std::size_t open = xml.find("<" + tag, from);
    if (open == std::string::npos) return "";
    const std::size_t close = xml.find("</" + tag + ">", open);
    return close == std::string::npos ? "" : xml.substr(open, close - open);
}

std::string Inner(const std::string& element) {
    const std::size_t end = element.find('>');
    return end == std::string::npos ? "" : element.substr(end + 1);
}

// In MLT's metadata and in the Kdenlive description installed beside it:
// a title that is a name, a description of one line that says what the
// transition does, and the reverse switch as a boolean.
TEST_F(MltModule, ListsEveryTransitionOfThePluginWithItsMetadata) {
    segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    const RunResult list = Melt({"-query", "transitions"});
    ASSERT_EQ(list.status, 0) << list.err;
    ASSERT_EQ(plugin.getTransCount(), 5);
    for (int32_t i = 0; i < plugin.getTransCount(); ++i) {
        const std::string name = Narrow(plugin.getTransInfo(i)->name);
        const std::string id = Narrow(plugin.getTransInfo(i)->id);
        SCOPED_TRACE(name);
        EXPECT_NE(list.out.find("  - segue." + name + "\n"), std::string::npos) << list.out;

        const RunResult query = Melt({"-query", "transition=segue." + name});
        ASSERT_EQ(query.status, 0) << query.err;
        for (const std::string& line :
             Args{"type: transition", "identifier: segue." + name, "language: en", "  - Video", "parameters:",
                  "  - identifier: segue.id", "    readonly: yes", "    default: " + id, "  - identifier: reverse",
                  "    type: boolean", "    default: 0", "    mutable: yes"})
            EXPECT_NE(query.out.find(line + "\n"), std::string::npos) << line << " in\n" << query.out;
        EXPECT_NE(query.out.find("identity " + id), std::string::npos) << query.out;

        const std::string xml = ReadFile(std::string(SEGUE_KDENLIVE_TRANSITIONS) + "/segue_" + name + ".xml");
        ASSERT_FALSE(xml.empty());
        EXPECT_NE(xml.find("<transition tag=\"segue." + name + "\" id=\"segue." + name + "\""), std::string::npos)
            << xml;
        const std::string title = Inner(Element(xml, "name"));
        const std::string description = Inner(Element(xml, "description"));
        EXPECT_NE(query.out.find("title: " + title + "\n"), std::string::npos) << title << " in\n" << query.out;
        EXPECT_NE(query.out.find("description: " + description + "\n"), std::string::npos)
            << description << " in\n" << query.out;
        EXPECT_EQ(title.rfind("Segue ", 0), 0u) << title;
        EXPECT_EQ(title.find('_'), std::string::npos) << title;
        EXPECT_EQ(description.find(id), std::string::npos) << description;
        EXPECT_EQ(description.find('\n'), std::string::npos) << description;
        EXPECT_LE(description.size(), 100u) << description;
        const std::string reverse = Element(xml, "parameter");
        EXPECT_NE(reverse.find("type=\"bool\" name=\"reverse\" default=\"0\""), std::string::npos) << xml;
        EXPECT_EQ(Inner(Element(reverse, "name")), "Reverse") << xml;
    }
}

struct RenderCase {
    const char* name;
    int in;
    int out;
    bool endsOnB;
    const char* before = nullptr;  // a transition rendered first, over 0..19
};

void PrintTo(const RenderCase& c, std::ostream* out) {
    *out << c.name << " over " << c.in << ".." << c.out;
    if (c.before != nullptr) *out << " after " << c.before;
}

const RenderCase kRenderCases[] = {
    {"fade", 0, 49, true},
    {"wave", 0, 49, true},
    {"h_random_line", 0, 49, true},
    {"v_random_line", 0, 49, true},
    {"drop_bounce", 0, 49, false},  // its end keeps some of A
    // 1 s from frame 10: wave's disc has not covered the frame by its end.
    {"wave", 10, 34, false},
    {"v_random_line", 10, 34, true},
    // On melt's thread after another transition's draws, still the lines of
    // a fresh sequence.
    {"h_random_line", 25, 44, true, "v_random_line"},
};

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
    Args transitions;
    if (c.before != nullptr)
        transitions =
            Args{"-transition", std::string("segue.") + c.before} + Range(0, 19) + Args{"a_track=0", "b_track=1"};
    transitions =
        transitions + Args{"-transition", "segue." + name} + Range(c.in, c.out) + Args{"a_track=0", "b_track=1"};
    const RunResult run = Melt(Tracks("profile") + transitions + Consumer(output));
    ASSERT_EQ(run.status, 0) << run.err;
    // A wave too short for its disc to cover the frame says so once, as the
    // command line does.
    const std::string shortWave =
        "[transition segue.wave] \"wave\" ends with a jump to the incoming clip at 1 s: its disc covers a "
        "160x120 frame from 1.51 s on (a transition of 38 frames or more at 25 fps)\n";
    const bool ofShortWave = name == "wave" && !c.endsOnB;
    EXPECT_EQ(Count(run.err, "segue"), ofShortWave ? 1u : 0u) << run.err;
    if (ofShortWave) {
        EXPECT_NE(run.err.find(shortWave), std::string::npos) << run.err;
    }
    const Frames melted = Decode(output);
    ASSERT_EQ(melted.size(), static_cast<std::size_t>(kFrames));

    segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    const TransInfo* info = FindRow(plugin, name);
    ASSERT_NE(info, nullptr);
    const Frames expected = DirectRender(*info, *sourceA_, *sourceB_, c.in, count);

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
                                    std::to_string(row.param.out) +
                                    (row.param.before != nullptr ? std::string("_after_") + row.param.before : "");
                         });

// Clips of other sizes than the profile's, on either track: MLT scales each
// to the profile's size, as for a clip alone, and the plug-in renders those
// frames. Luma is held to direct plug-in calls on what melt writes of each
// clip alone in that profile.
TEST_F(MltModule, RendersClipsOfOtherSizesAtTheProfilesSize) {
    struct Case {
        const char* what;
        Size profile;
        Size a;
        Size b;
    };
    const Case cases[] = {
        {"larger on A", kSize, {320, 240}, kSize},
        {"1.5 times larger on B", kSize, kSize, {240, 180}},
        {"smaller on both", kSize, {96, 72}, {80, 60}},
        {"720p on A and 4K on B in 1080p", {1920, 1080}, {1280, 720}, {3840, 2160}},
    };
    constexpr int kCount = 3;
    segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    const TransInfo* fade = FindRow(plugin, "fade");
    ASSERT_NE(fade, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string profile = "profile_" + c.profile.text();
        WriteProfile(profile, c.profile.width, c.profile.height);
        const std::string clipA = "a_" + c.a.text() + ".mp4";
        const std::string clipB = "b_" + c.b.text() + ".mp4";
        for (const auto& [source, size, name] : {std::make_tuple("testsrc", c.a, clipA),
                                                 std::make_tuple("smptebars", c.b, clipB)}) {
            const RunResult made = RunProgram({SEGUE_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                                               std::string(source) + "=size=" + size.text() + ":rate=25", "-frames:v",
                                               std::to_string(kCount), "-pix_fmt", "yuv420p", "-preset", "ultrafast",
                                               Path(name)});
            ASSERT_EQ(made.status, 0) << made.err;
        }
        const std::size_t bytes = c.profile.frameBytes();
        const Frames aloneA = RenderAlone(clipA, profile, "alone_a.mkv", bytes, kCount);
        const Frames aloneB = RenderAlone(clipB, profile, "alone_b.mkv", bytes, kCount);
        ASSERT_EQ(aloneA.size(), static_cast<std::size_t>(kCount));
        ASSERT_EQ(aloneB.size(), static_cast<std::size_t>(kCount));

        const RunResult run = Melt(Args{"-profile", Path(profile), Path(clipA)} + Range(0, kCount - 1) +
                                   Args{"-track", Path(clipB)} + Range(0, kCount - 1) +
                                   Args{"-transition", "segue.fade"} + Range(0, kCount - 1) +
                                   Args{"a_track=0", "b_track=1"} + Consumer("scaled.mkv"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("segue"), std::string::npos) << run.err;
        const Frames melted = Decode("scaled.mkv", bytes);
        const Frames expected = DirectRender(*fade, aloneA, aloneB, 0, kCount, c.profile);
        ASSERT_EQ(melted.size(), expected.size());
        for (int i = 0; i < kCount; ++i)
            EXPECT_EQ(MaxDifference(melted[i], expected[i], 0, c.profile.luma()), 0) << "luma of frame " << i;
        fs::remove(Path("scaled.mkv.yuv"));
        fs::remove(Path("alone_a.mkv.yuv"));
        fs::remove(Path("alone_b.mkv.yuv"));
    }
}

// Kdenlive's projects for the two layouts where the outgoing clip is on the
// B track, which Kdenlive marks with reverse: a composition with the
// outgoing clip on the upper track, and same-track mixes, every second one
// reversed. Rendered by melt, every frame goes from the outgoing clip to the
// incoming one: luma byte for byte as the plug-in renders (outgoing,
// incoming), and each clip alone around the transitions.
TEST_F(MltModule, GoesFromTheOutgoingClipInKdenlivesReversedLayouts) {
    segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    constexpr int kMix = 25;  // Kdenlive's default of 1 s
    const Frames& a = *sourceA_;
    const Frames& b = *sourceB_;
    const Frames& c = *sourceC_;
    auto slice = [](const Frames& frames, int first) {
        return Frames(frames.begin() + first, frames.begin() + first + kMix);
    };
    struct Layout {
        const char* file;
        int frames;
        // (outgoing, incoming) of each transition from frame 25 on, one
        // after the other, and the clip shown alone at each other frame.
        std::vector<std::pair<Frames, Frames>> transitions;
        std::vector<const std::string*> alone;
    };
    Layout upper{"upper_track_outgoing", 75, {{slice(a, 25), slice(b, 0)}}, {}};
    Layout mixes{"same_track_mixes", 100, {{slice(a, 25), slice(b, 0)}, {slice(b, 25), slice(c, 0)}}, {}};
    for (int t = 0; t < 25; ++t) {
        upper.alone.push_back(&a[t]);
        mixes.alone.push_back(&a[t]);
    }
    for (int t = 50; t < 75; ++t) upper.alone.push_back(&b[t - 25]);
    for (int t = 75; t < 100; ++t) mixes.alone.push_back(&c[t - 50]);

    for (const Layout& layout : {upper, mixes}) {
        const std::string fixture = ReadFile(std::string(SEGUE_KDENLIVE_FIXTURES) + "/" + layout.file + ".kdenlive");
        ASSERT_FALSE(fixture.empty()) << layout.file;
        for (int32_t row = 0; row < plugin.getTransCount(); ++row) {
            const TransInfo& info = *plugin.getTransInfo(row);
            const std::string name = Narrow(info.name);
            SCOPED_TRACE(std::string(layout.file) + " with segue." + name);
            std::string project = fixture;
            for (const auto& [key, value] : {std::make_pair(std::string("@DIR@"), dir_->path().string()),
                                             std::make_pair(std::string("@SERVICE@"), "segue." + name)})
                for (std::size_t at = project.find(key); at != std::string::npos; at = project.find(key, at))
                    project.replace(at, key.size(), value);
            std::ofstream(Path("project.kdenlive")) << project;
            const RunResult run = Melt(Args{Path("project.kdenlive"), "out=" + std::to_string(layout.frames - 1)} +
                                       Consumer("kdenlive.mkv"));
            ASSERT_EQ(run.status, 0) << run.err;
            if (name == "wave")
                EXPECT_NE(run.err.find("[transition segue.wave] \"wave\" ends with a jump to the incoming clip at 1 "
                                       "s: its disc covers a 160x120 frame from 1.51 s on (a transition of 38 frames "
                                       "or more at 25 fps)\n"),
                          std::string::npos)
                    << run.err;
            else
                EXPECT_EQ(run.err.find("segue"), std::string::npos) << run.err;
            const Frames melted = Decode("kdenlive.mkv");
            ASSERT_EQ(melted.size(), static_cast<std::size_t>(layout.frames));
            std::size_t alone = 0;
            for (int t = 0; t < layout.frames;) {
                if (t < 25 || t >= 25 + kMix * static_cast<int>(layout.transitions.size())) {
                    EXPECT_EQ(MaxDifference(melted[t], *layout.alone[alone++], 0, kLuma), 0) << "luma of frame " << t;
                    ++t;
                    continue;
                }
                const auto& [outgoing, incoming] = layout.transitions[(t - 25) / kMix];
                const Frames expected = segue_test::ExpectedFrames(info, outgoing, incoming, kWidth, kHeight,
                                                                   static_cast<double>(kMix) / kFps);
                for (int i = 0; i < kMix; ++i, ++t)
                    EXPECT_EQ(MaxDifference(melted[t], expected[i], 0, kLuma), 0) << "luma of frame " << t;
            }
        }
    }
}

// Without in and out a transition spans its A clip, as MLT's own do: the
// frames of the same transition over the clip's in..out, with nothing said.
TEST_F(MltModule, SpansTheWholeClipWithoutInAndOut) {
    for (const std::string name : {"fade", "h_random_line"}) {
        SCOPED_TRACE(name);
        Frames outputs[2];
        for (const bool ranged : {false, true}) {
            const Args range = ranged ? Range(0, kFrames - 1) : Args{};
            const RunResult run = Melt(Tracks("profile") + Args{"-transition", "segue." + name} + range +
                                       Args{"a_track=0", "b_track=1"} + Consumer("span.mkv"));
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err.find("segue"), std::string::npos) << run.err;
            outputs[ranged] = Decode("span.mkv");
        }
        ASSERT_EQ(outputs[0].size(), static_cast<std::size_t>(kFrames));
        EXPECT_TRUE(outputs[0] == outputs[1]);
        EXPECT_EQ(MaxDifference(outputs[0].back(), (*b_)[kFrames - 1], 0, kLuma), 0) << "the last frame is not B";
    }
}

// MLT's parallel rendering (real_time below -1, as editors render) gives the
// random lines of real_time=-1, every time. At 640x480 MLT's threads hand
// frames over out of order in most runs.
TEST_F(MltModule, GivesTheSameLinesForAnyRealTime) {
    constexpr Size kLarger{640, 480};
    WriteProfile("profile_parallel", kLarger.width, kLarger.height);
    for (const std::string name : {"h_random_line", "v_random_line"}) {
        SCOPED_TRACE(name);
        auto render = [&](const std::string& realTime) {
            const RunResult run = Melt(Tracks("profile_parallel") + Args{"-transition", "segue." + name} +
                                       Range(0, kFrames - 1) + Args{"a_track=0", "b_track=1"} +
                                       Consumer("parallel.mkv") + Args{"real_time=" + realTime});
            EXPECT_EQ(run.status, 0) << run.err;
            Frames frames = Decode("parallel.mkv", kLarger.frameBytes());
            fs::remove(Path("parallel.mkv.yuv"));
            return frames;
        };
        const Frames serial = render("-1");
        ASSERT_EQ(serial.size(), static_cast<std::size_t>(kFrames));
        for (const std::string realTime : {"-4", "-8", "-8"}) {
            const Frames parallel = render(realTime);
            ASSERT_EQ(parallel.size(), serial.size()) << realTime;
            for (int i = 0; i < kFrames; ++i)
                EXPECT_TRUE(parallel[i] == serial[i]) << "frame " << i << " with real_time=" << realTime;
        }
    }
}

// A BT.601 clip in a BT.709 profile, alone on the timeline up to the
// transition at frame 10: the transition's first frame, which is A, has the
// luma of the frames before it, as with MLT's own luma.
TEST_F(MltModule, BeginsWithTheColoursOfTheFrameBefore) {
    WriteProfile("profile709", kWidth, kHeight, 709);
    const RunResult made = RunProgram({SEGUE_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=160x120:rate=25", "-frames:v", std::to_string(kFrames),
                                       "-pix_fmt", "yuv420p", "-colorspace", "smpte170m", "-color_primaries",
                                       "smpte170m", "-color_trc", "smpte170m", Path("a601.mp4")});
    ASSERT_EQ(made.status, 0) << made.err;
    const Frames alone = RenderAlone("a601.mp4", "profile709", "alone601.mkv");
    ASSERT_EQ(alone.size(), static_cast<std::size_t>(kFrames));
    for (const std::string service : {"segue.fade", "segue.h_random_line", "luma"}) {
        SCOPED_TRACE(service);
        const RunResult run =
            Melt(Args{"-profile", Path("profile709"), Path("a601.mp4")} + Range(0, kFrames - 1) +
                 Args{"-track", "-blank", "9", Path("b.mp4")} + Range(10, kFrames - 1) + Args{"-transition", service} +
                 Range(10, kFrames - 1) + Args{"a_track=0", "b_track=1"} + Consumer("colours.mkv"));
        ASSERT_EQ(run.status, 0) << run.err;
        const Frames melted = Decode("colours.mkv");
        ASSERT_EQ(melted.size(), alone.size());
        for (int i = 0; i <= 10; ++i)
            EXPECT_EQ(MaxDifference(melted[i], alone[i], 0, kLuma), 0) << "luma of frame " << i;
    }
}

// A clip that ends inside the transition: from there the other track is
// shown, as with MLT's own luma transition on the same timeline, and said
// once.
TEST_F(MltModule, ShowsTheOtherTrackWhereOneEnds) {
    constexpr int kEnd = 9;
    constexpr int kOut = 19;
    segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    const TransInfo* fade = FindRow(plugin, "fade");
    ASSERT_NE(fade, nullptr);
    for (const bool aEnds : {true, false}) {
        SCOPED_TRACE(aEnds ? "A ends" : "B ends");
        const Args tracks = Args{"-profile", Path("profile"), Path("a.mp4")} + Range(0, aEnds ? kEnd : kOut) +
                            Args{"-track", Path("b.mp4")} + Range(0, aEnds ? kOut : kEnd);
        Frames outputs[2];
        for (const std::string service : {"segue.fade", "luma"}) {
            const RunResult run = Melt(tracks + Args{"-transition", service} + Range(0, kOut) +
                                       Args{"a_track=0", "b_track=1"} + Consumer("ends.mkv"));
            ASSERT_EQ(run.status, 0) << run.err;
            outputs[service == "luma"] = Decode("ends.mkv");
            if (service != "segue.fade") continue;
            const std::string said = std::string("[transition segue.fade] the ") + (aEnds ? "A" : "B") +
                                     " track has no picture at frame " + std::to_string(kEnd + 1) +
                                     ", inside the transition (0.." + std::to_string(kOut) + "): the " +
                                     (aEnds ? "B" : "A") + " track is shown there, as MLT's own transitions do\n";
            EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
            EXPECT_EQ(Count(run.err, "segue"), 1u) << run.err;
        }
        const Frames& segue = outputs[0];
        const Frames& luma = outputs[1];
        ASSERT_EQ(segue.size(), static_cast<std::size_t>(kOut + 1));
        ASSERT_EQ(luma.size(), segue.size());
        const Frames expected = DirectRender(*fade, *sourceA_, *sourceB_, 0, kOut + 1);
        for (int i = 0; i <= kOut; ++i) {
            if (i <= kEnd)
                EXPECT_EQ(MaxDifference(segue[i], expected[i], 0, kLuma), 0) << "luma of frame " << i;
            else
                EXPECT_EQ(MaxDifference(segue[i], luma[i], 0, kLuma), 0) << "luma of frame " << i << " is not luma's";
        }
        EXPECT_EQ(MaxDifference(segue[kOut], aEnds ? (*b_)[kOut] : (*a_)[kOut], 0, kLuma), 0);
    }
}

// Threads of this process.
std::size_t ThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// In MLT's own API, in this process: every pass through a random-line
// transition gives the plug-in's frames, all three planes, as MLT hands them over with no
// consumer in between: a second pass after a seek back to its start, a pass
// whose images are asked for out of order (as MLT's parallel rendering asks
// for them: a frame before one already rendered, and a frame whose earlier
// neighbour waits on the same thread), and a pass entered in its middle. No
// render thread outlives a pass.
TEST_F(MltModule, GivesThePluginsFramesOnEveryPassInProcess) {
    ASSERT_EQ(setenv("MLT_REPOSITORY", Path("modules").c_str(), 1), 0);
    ASSERT_EQ(unsetenv("SEGUE_PLUGIN"), 0);
    ASSERT_NE(mlt_factory_init(nullptr), nullptr);
    mlt_profile profile = mlt_profile_load_file(Path("profile").c_str());
    ASSERT_NE(profile, nullptr);
    mlt_producer a = mlt_factory_producer(profile, nullptr, Path("a.mp4").c_str());
    mlt_producer b = mlt_factory_producer(profile, nullptr, Path("b.mp4").c_str());
    ASSERT_TRUE(a != nullptr && b != nullptr);
    mlt_tractor tractor = nullptr;

    // The frames of a pass from `first` on are taken in playing order,
    // their images in `order`.
    auto pass = [&](int first, const std::vector<int>& order) {
        mlt_producer_seek(mlt_tractor_producer(tractor), first);
        mlt_producer_set_speed(mlt_tractor_producer(tractor), 1);
        std::vector<mlt_frame> taken;
        for (int i = first; i < kFrames; ++i) {
            mlt_frame frame = nullptr;
            if (mlt_service_get_frame(mlt_tractor_service(tractor), &frame, 0) != 0 || frame == nullptr) break;
            taken.push_back(frame);
        }
        Frames frames(kFrames);
        for (int i : order) {
            if (i < first || static_cast<std::size_t>(i - first) >= taken.size()) continue;
            mlt_image_format format = mlt_image_yuv420p;
            int width = kWidth;
            int height = kHeight;
            uint8_t* image = nullptr;
            if (mlt_frame_get_image(taken[i - first], &image, &format, &width, &height, 0) == 0 && image != nullptr &&
                format == mlt_image_yuv420p && width == kWidth && height == kHeight)
                frames[i].assign(reinterpret_cast<const char*>(image), kFrameBytes);
        }
        for (mlt_frame frame : taken) mlt_frame_close(frame);
        return frames;
    };
    std::vector<int> inOrder;
    std::vector<int> shuffled;
    for (int i = 0; i < kFrames; ++i) {
        inOrder.push_back(i);
        // 11 before 10 on this one thread; 30 only after 31..39.
        shuffled.push_back(i == 10 ? 11 : i == 11 ? 10 : i >= 30 && i < 39 ? i + 1 : i == 39 ? 30 : i);
    }
    // The decoders' threads start at their first image.
    for (mlt_producer clip : {a, b}) {
        mlt_frame frame = nullptr;
        ASSERT_EQ(mlt_service_get_frame(MLT_PRODUCER_SERVICE(clip), &frame, 0), 0);
        mlt_image_format format = mlt_image_yuv420p;
        int width = kWidth;
        int height = kHeight;
        uint8_t* image = nullptr;
        EXPECT_EQ(mlt_frame_get_image(frame, &image, &format, &width, &height, 0), 0);
        mlt_frame_close(frame);
    }
    const std::size_t threads = ThreadCount();
    struct Pass {
        const char* what;
        int first;
        const std::vector<int>& order;
    };
    segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    for (const std::string name : {"h_random_line", "v_random_line"}) {
        SCOPED_TRACE(name);
        mlt_transition transition = mlt_factory_transition(profile, ("segue." + name).c_str(), nullptr);
        tractor = mlt_tractor_new();
        ASSERT_TRUE(transition != nullptr && tractor != nullptr);
        mlt_tractor_set_track(tractor, a, 0);
        mlt_tractor_set_track(tractor, b, 1);
        mlt_transition_set_in_and_out(transition, 0, kFrames - 1);
        mlt_field_plant_transition(mlt_tractor_field(tractor), transition, 0, 1);
        const Frames expected = DirectRender(*FindRow(plugin, name), *sourceA_, *sourceB_, 0, kFrames);
        for (const Pass& p : {Pass{"first", 0, inOrder}, Pass{"second", 0, inOrder},
                              Pass{"out of order", 0, shuffled}, Pass{"from the middle", 25, inOrder}}) {
            SCOPED_TRACE(p.what);
            const Frames frames = pass(p.first, p.order);
            for (int i = p.first; i < kFrames; ++i)
                EXPECT_EQ(MaxDifference(frames[i], expected[i], 0, kFrameBytes), 0) << "frame " << i;
            EXPECT_EQ(ThreadCount(), threads) << "threads after the pass";
        }
        mlt_transition_close(transition);
        mlt_tractor_close(tractor);
    }

    mlt_producer_close(a);
    mlt_producer_close(b);
    mlt_profile_close(profile);
    mlt_factory_close();
}

// The module's own conversions between yuv422 and yuv420p: from yuv422 the
// bytes of MLT's own conversion of the same decoded frame, and back with the
// luma as it was. Widths that the 32-pixel and 16-pixel vector loops do not
// divide: 168 leaves 8 pixels after the wide loop, 184 a 16-pixel block for
// the narrow one and then 8.
TEST_F(MltModule, ConvertsYuv422AsMltDoes) {
    ASSERT_NE(mlt_factory_init(nullptr), nullptr);
    for (const Size odd : {Size{168, 94}, Size{184, 94}}) {
        SCOPED_TRACE(odd.text());
        const std::string name = "convert" + odd.text();
        WriteProfile(name, odd.width, odd.height);
        // Noise, so that the two rows of every chroma sample differ.
        const RunResult made = RunProgram({SEGUE_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "color=gray:size=" + odd.text() + ":rate=25,noise=alls=100:allf=t",
                                           "-frames:v", "10", "-pix_fmt", "yuv420p", "-c:v", "ffv1",
                                           Path(name + ".mkv")});
        ASSERT_EQ(made.status, 0) << made.err;
        mlt_profile profile = mlt_profile_load_file(Path(name).c_str());
        ASSERT_NE(profile, nullptr);
        mlt_producer clip = mlt_factory_producer(profile, nullptr, Path(name + ".mkv").c_str());
        ASSERT_NE(clip, nullptr);
        mlt_producer_seek(clip, 7);
        mlt_frame frame = nullptr;
        ASSERT_EQ(mlt_service_get_frame(MLT_PRODUCER_SERVICE(clip), &frame, 0), 0);
        mlt_image_format format = mlt_image_yuv422;
        int width = odd.width;
        int height = odd.height;
        uint8_t* image = nullptr;
        ASSERT_EQ(mlt_frame_get_image(frame, &image, &format, &width, &height, 0), 0);
        ASSERT_EQ(format, mlt_image_yuv422);
        ASSERT_EQ(width, odd.width);
        ASSERT_EQ(height, odd.height);
        const std::string packed(reinterpret_cast<const char*>(image), odd.luma() * 2);
        format = mlt_image_yuv420p;
        ASSERT_EQ(mlt_frame_get_image(frame, &image, &format, &width, &height, 0), 0);
        ASSERT_EQ(format, mlt_image_yuv420p);
        const std::string theirs(reinterpret_cast<const char*>(image), odd.frameBytes());

        std::string ours(odd.frameBytes(), '\0');
        segue_mlt::Yuv422To420p(reinterpret_cast<const uint8_t*>(packed.data()),
                                reinterpret_cast<uint8_t*>(ours.data()), odd.width, odd.height);
        EXPECT_EQ(MaxDifference(ours, theirs, 0, odd.frameBytes()), 0);
        std::string back(packed.size(), '\0');
        segue_mlt::Yuv420pTo422(reinterpret_cast<const uint8_t*>(ours.data()), reinterpret_cast<uint8_t*>(back.data()),
                                odd.width, odd.height);
        for (std::size_t i = 0; i < odd.luma(); ++i) ASSERT_EQ(back[2 * i], packed[2 * i]) << "luma sample " << i;
        std::string again(odd.frameBytes(), '\0');
        segue_mlt::Yuv422To420p(reinterpret_cast<const uint8_t*>(back.data()),
                                reinterpret_cast<uint8_t*>(again.data()), odd.width, odd.height);
        EXPECT_TRUE(again == ours);

        mlt_frame_close(frame);
        mlt_producer_close(clip);
        mlt_profile_close(profile);
    }
    mlt_factory_close();
}

// Input the module cannot render, and plug-ins that break the interface's
// promises: said once through MLT (or nothing said where nothing is amiss
// for the user), A shown, melt unharmed.
TEST_F(MltModule, ShowsAAndLogsWhatItCannotRender) {
    struct Case {
        const char* what;
        int width;
        int height;
        Args range;
        const char* logged;  // null: nothing
        // MLT's own output of two tracks at an odd size varies from run to
        // run, with its own transitions too; there only the log is checked.
        bool showsA;
        const char* row = "fade";
        std::string plugin = "";
        Args consumer = {};
    };
    const std::string misbehaving = SEGUE_MISBEHAVING_PLUGIN;
    // clang-format off
    const Case cases[] = {
        // MLT evens the width of the images it hands over, not the height.
        {"odd height", kWidth + 1, kHeight + 1, Range(0, kFrames - 1),
         "frames of 160x121 have no whole 4:2:0 chroma", false},
        // On every frame, on four of MLT's threads at once.
        {"a render call that throws", kWidth, kHeight, Range(0, kFrames - 1),
         "the plug-in's render call failed (std::bad_alloc); A is shown", true, "throws", misbehaving,
         {"real_time=-4"}},
        {"a render call that writes nothing", kWidth, kHeight, Range(0, kFrames - 1), nullptr, true,
         "writes_nothing", misbehaving},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string profile = "profile_" + std::to_string(c.width) + "x" + std::to_string(c.height);
        WriteProfile(profile, c.width, c.height);
        const std::size_t luma = static_cast<std::size_t>(c.width) * c.height;
        const std::size_t frameBytes = luma + 2 * static_cast<std::size_t>((c.width + 1) / 2) * ((c.height + 1) / 2);
        const std::string service = std::string("segue.") + c.row;
        const Args tracks = Args{"-profile", Path(profile), Path("a.mp4")} + Range(0, kFrames - 1) +
                            Args{"-track", Path("b.mp4")} + Range(0, kFrames - 1);
        const RunResult run = Melt(tracks + Args{"-transition", service, "a_track=0", "b_track=1"} + c.range +
                                       Consumer("fallback.mkv") + c.consumer,
                                   c.plugin);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.logged != nullptr) {
            EXPECT_NE(run.err.find("[transition " + service + "] " + c.logged), std::string::npos) << run.err;
            EXPECT_EQ(Count(run.err, "[transition " + service + "]"), 1u) << run.err;
        } else {
            EXPECT_EQ(run.err.find("segue"), std::string::npos) << run.err;
        }
        const Frames melted = Decode("fallback.mkv", frameBytes);
        ASSERT_EQ(melted.size(), static_cast<std::size_t>(kFrames));
        if (!c.showsA) continue;
        const Frames alone = RenderAlone("a.mp4", profile, "alone.mkv", frameBytes);
        ASSERT_EQ(alone.size(), melted.size());
        for (std::size_t i = 0; i < melted.size(); ++i)
            EXPECT_EQ(melted[i].compare(0, luma, alone[i], 0, luma), 0) << "luma of frame " << i << " is not A";
    }
}

TEST_F(MltModule, WithoutThePluginRegistersNothingAndSaysWhy) {
    const std::string missing = "/nonexistent/libsegue.so";
    const std::string why =
        "[segue] cannot load plug-in " + missing + ": No such file or directory; no segue transitions are registered";
    const RunResult query = Melt({"-query", "transitions"}, missing);
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_NE(query.err.find(why), std::string::npos) << query.err;
    EXPECT_NE(query.out.find("  - luma\n"), std::string::npos) << query.out;
    EXPECT_EQ(query.out.find("segue."), std::string::npos) << query.out;

    const RunResult render = Melt(Tracks("profile") + Args{"-transition", "segue.wave"} + Range(0, kFrames - 1) +
                                      Args{"a_track=0", "b_track=1"} + Consumer("without.mkv"),
                                  missing);
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.err.find(why), std::string::npos) << render.err;
    EXPECT_EQ(Decode("without.mkv").size(), static_cast<std::size_t>(kFrames));
}

}  // namespace
