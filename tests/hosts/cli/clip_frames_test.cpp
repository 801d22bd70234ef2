// A clip's frames in the command line are those FFmpeg's own command shows
// for it. A render with a plug-in that writes nothing gives clip A exactly
// as the command line reads it; each clip here, made by ffmpeg as phones,
// cameras and browsers make them, is compared with ffmpeg's decoding of it,
// with ffmpeg running the graph that --verbose tells, and with what the
// clip's samples mean (its colours, its geometry).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/y4m_reader.h"

namespace {

namespace fs = std::filesystem;
using segue_test::ParseY4m;
using segue_test::ReadFile;
using segue_test::RunProgram;
using segue_test::RunResult;
using segue_test::Y4m;

class ClipFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::strlen(SEGUE_FFMPEG) == 0) return;
        clips_ = new segue_test::ScratchFolder("segue-clip-frames");
    }
    static void TearDownTestSuite() {
        delete clips_;
        clips_ = nullptr;
    }
    void SetUp() override {
        if (clips_ == nullptr) GTEST_SKIP() << "ffmpeg and ffprobe are needed (Debian's ffmpeg package)";
    }

    static std::string Clip(const std::string& name) { return (clips_->path() / name).string(); }
    std::string Out(const std::string& name) const { return (scratch_.path() / name).string(); }

    // ffmpeg ... NAME, once per suite; the clip's path.
    static std::string Make(const std::string& name, std::vector<std::string> args) {
        const std::string path = Clip(name);
        if (fs::exists(path)) return path;
        args.insert(args.begin(), {SEGUE_FFMPEG, "-v", "error", "-y"});
        args.push_back(path);
        const RunResult result = RunProgram(args);
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        return path;
    }

    // The frames that the command line reads of `clip`, from a render of
    // `frames` frames at the rate `fps` ("" for the clip's), and the graph it
    // told for it.
    struct Read {
        Y4m video;
        std::string graph;
        std::string err;
    };
    Read Segue(const std::string& clip, int frames, const std::string& fps = "",
               std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {SEGUE_CLI_PATH, "render", "writes_nothing", clip, clip, "--plugin",
                                         SEGUE_MISBEHAVING_PLUGIN_PATH, "-o", Out("a.y4m"), "-y", "-v"};
        // A transition of `frames` / fps seconds has `frames` frames.
        const double rate = fps.empty() ? ProbedRate(clip) : std::stod(fps);
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.6f", frames / rate);
        args.insert(args.end(), {"--duration", duration});
        if (!fps.empty()) args.insert(args.end(), {"--fps", fps});
        args.insert(args.end(), more.begin(), more.end());
        const RunResult result = RunProgram(args);
        Read read;
        read.err = result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(ParseY4m(ReadFile(Out("a.y4m")), read.video));
        const std::string told = "segue: " + clip + ": -vf '";
        const std::size_t at = result.err.find(told);
        EXPECT_NE(at, std::string::npos) << result.err;
        if (at != std::string::npos) {
            const std::size_t start = at + told.size();
            read.graph = result.err.substr(start, result.err.find("'\n", start) - start);
        }
        return read;
    }

    // The clip's nominal rate as ffprobe gives it.
    static double ProbedRate(const std::string& clip) {
        const RunResult result = RunProgram({SEGUE_FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=r_frame_rate", "-of", "default=nw=1:nk=1", clip});
        int num = 0;
        int den = 1;
        if (std::sscanf(result.out.c_str(), "%d/%d", &num, &den) != 2 || num <= 0 || den <= 0) return 25.0;
        return static_cast<double>(num) / den;
    }

    // ffmpeg's own frames of the clip: through `graph` ("" for none), every
    // frame the graph gives, none dropped or repeated for the output.
    static Y4m Ffmpeg(const std::string& clip, const std::string& graph, std::size_t frames) {
        std::vector<std::string> args = {SEGUE_FFMPEG, "-v", "error", "-filter_threads", "2", "-noautorotate", "-i", clip};
        if (!graph.empty()) args.insert(args.end(), {"-vf", graph});
        args.insert(args.end(), {"-fps_mode", "passthrough", "-frames:v", std::to_string(frames), "-pix_fmt",
                                 "yuv420p", "-strict", "-1", "-f", "yuv4mpegpipe", "-"});
        const RunResult result = RunProgram(args);
        EXPECT_EQ(result.status, 0) << result.err;
        Y4m video;
        EXPECT_TRUE(ParseY4m(result.out, video));
        return video;
    }

    // The frames segue read equal those of ffmpeg running the told graph;
    // where ffmpeg's end (a still), segue holds the last.
    static void ExpectReproducedByFfmpeg(const std::string& clip, const Read& read) {
        const Y4m ffmpeg = Ffmpeg(clip, read.graph, read.video.frames.size());
        ASSERT_FALSE(ffmpeg.frames.empty()) << read.graph;
        EXPECT_EQ(ffmpeg.width, read.video.width);
        EXPECT_EQ(ffmpeg.height, read.video.height);
        for (std::size_t i = 0; i < read.video.frames.size(); ++i)
            EXPECT_TRUE(ffmpeg.frames[std::min(i, ffmpeg.frames.size() - 1)] == read.video.frames[i])
                << "frame " << i << " of -vf '" << read.graph << "'";
    }

    static std::string ProbeTags(const std::string& path) {
        return RunProgram({SEGUE_FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=color_range,color_space,color_transfer,color_primaries", "-of",
                           "default=nw=1", path})
            .out;
    }

    static segue_test::ScratchFolder* clips_;
    const segue_test::ScratchFolder scratch_{"segue-clip-frames-out"};
};

segue_test::ScratchFolder* ClipFrames::clips_ = nullptr;

// Y, U and V at (x, y) of a frame.
struct Sample {
    int y, u, v;
};
Sample At(const Y4m& video, const std::string& frame, int x, int y) {
    const std::size_t chromaWidth = static_cast<std::size_t>((video.width + 1) / 2);
    const std::size_t chroma = chromaWidth * ((video.height + 1) / 2);
    const std::size_t c = static_cast<std::size_t>(y / 2) * chromaWidth + x / 2;
    return {static_cast<uint8_t>(frame[static_cast<std::size_t>(y) * video.width + x]),
            static_cast<uint8_t>(frame[video.lumaBytes() + c]), static_cast<uint8_t>(frame[video.lumaBytes() + chroma + c])};
}

// Limited-range Y'CbCr of an 8-bit R'G'B' colour with luma weights kr, kb.
Sample Encode(int r, int g, int b, double kr, double kb) {
    const double y = kr * r / 255.0 + (1 - kr - kb) * g / 255.0 + kb * b / 255.0;
    const double u = (b / 255.0 - y) / (2 * (1 - kb));
    const double v = (r / 255.0 - y) / (2 * (1 - kr));
    return {static_cast<int>(std::lround(16 + 219 * y)), static_cast<int>(std::lround(128 + 224 * u)),
            static_cast<int>(std::lround(128 + 224 * v))};
}
constexpr double kKr709 = 0.2126, kKb709 = 0.0722, kKr601 = 0.299, kKb601 = 0.114;

// At the clip's own rate every frame appears once, in order, whatever
// clock its container keeps: milliseconds (WebM, Matroska, many MP4s) or
// 90 kHz (MPEG-TS at 23.976 fps).
TEST_F(ClipFrames, EveryFrameOnceAtTheClipsOwnRate) {
    struct Case {
        std::string name;
        std::vector<std::string> make;
        std::string rate;  // the Y4M header's
    };
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    auto source = [](const char* rate) {
        return std::vector<std::string>{"-f", "lavfi", "-i", std::string("testsrc2=size=96x54:rate=") + rate, "-t", "2"};
    };
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"w30.webm", with(source("30"), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}), "30:1"},
        {"m24.mkv", with(source("24"), x264), "24:1"},
        {"ms30.mp4", with(with(source("30"), x264), {"-video_track_timescale", "1000"}), "30:1"},
        {"t23.ts", with(source("24000/1001"), x264), "24000:1001"},
        {"m60.webm", with(source("60"), {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8"}), "60:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = Make(c.name, c.make);
        const Read read = Segue(clip, 45);
        EXPECT_EQ(read.video.rate, c.rate);
        const Y4m own = Ffmpeg(clip, "", read.video.frames.size());
        ASSERT_EQ(own.frames.size(), read.video.frames.size());
        for (std::size_t i = 0; i < own.frames.size(); ++i)
            EXPECT_TRUE(own.frames[i] == read.video.frames[i]) << "frame " << i;
        ExpectReproducedByFfmpeg(clip, read);
    }
}

// Phones drop frames and jitter their timestamps: such a clip keeps its
// nominal 30 fps, shows every frame it has, and repeats one only where
// frames are missing, as FFmpeg's fps filter does.
TEST_F(ClipFrames, VariableRateClipsKeepTheirNominalRateAndEveryFrame) {
    const std::vector<std::string> source = {"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=30", "-t", "3"};
    struct Case {
        std::string name;
        std::string vf;
    };
    for (const Case& c : {Case{"dropped.mp4", "select='not(between(n,10,14))*not(between(n,40,46))'"},
                          Case{"jitter.mp4", "setpts='(N/30+if(mod(N,3),0.004,-0.003))/TB'"}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> make = source;
        make.insert(make.end(), {"-vf", c.vf, "-fps_mode", "vfr", "-video_track_timescale", "90000", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p"});
        const std::string clip = Make(c.name, make);
        const Read read = Segue(clip, 90);
        EXPECT_EQ(read.video.rate, "30:1");
        // Frames in order, each of the clip's frames among them.
        std::vector<std::string> shown;
        for (const std::string& frame : read.video.frames)
            if (shown.empty() || shown.back() != frame) shown.push_back(frame);
        const Y4m own = Ffmpeg(clip, "", 1000);
        ASSERT_EQ(shown.size(), own.frames.size());
        for (std::size_t i = 0; i < own.frames.size(); ++i) EXPECT_TRUE(own.frames[i] == shown[i]) << "frame " << i;
        ExpectReproducedByFfmpeg(clip, read);
    }
}

// --start lands on the frame on screen then, also where the container's
// seek lands on the keyframe after it (MPEG-TS and -PS, a keyframe every
// 2 s), and at another rate the frames are those of FFmpeg's fps filter.
TEST_F(ClipFrames, StartAndOtherRatesPickFfmpegsFrames) {
    const std::vector<std::string> source = {"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25", "-t", "6", "-c:v",
                                             "libx264", "-pix_fmt", "yuv420p", "-g", "50", "-keyint_min", "50",
                                             "-sc_threshold", "0"};
    for (const char* name : {"gop.ts", "gop.mpg", "gop.mkv"}) {
        SCOPED_TRACE(name);
        const std::string clip = Make(name, source);
        const Read read = Segue(clip, 10, "", {"--start", "1"});
        const Y4m own = Ffmpeg(clip, "", 35);
        ASSERT_EQ(own.frames.size(), 35u);
        for (std::size_t i = 0; i < read.video.frames.size(); ++i)
            EXPECT_TRUE(read.video.frames[i] == own.frames[25 + i]) << "frame " << 25 + i;
        ExpectReproducedByFfmpeg(clip, read);
    }
    const std::string clip = Make("m24.mkv", {"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=24", "-t", "2", "-c:v",
                                              "libx264", "-pix_fmt", "yuv420p"});
    for (const char* fps : {"30", "25", "10"}) {
        SCOPED_TRACE(fps);
        const Read read = Segue(clip, 12, fps, {"--start", "0.5"});
        const Y4m filtered = Ffmpeg(clip, std::string("fps=") + fps, 1000);
        const std::size_t first = static_cast<std::size_t>(std::stoi(fps) / 2);
        ASSERT_GE(filtered.frames.size(), first + read.video.frames.size());
        for (std::size_t i = 0; i < read.video.frames.size(); ++i)
            EXPECT_TRUE(read.video.frames[i] == filtered.frames[first + i]) << "frame " << i;
    }
}

// Every clip is read in its own range and matrix, whatever its place and
// size: full-range photos and phone video, BT.601 beside BT.709, untagged
// SD after HD. A flat colour keeps its value within two code values.
TEST_F(ClipFrames, ColoursFollowEachClipsOwnRangeAndMatrix) {
    struct Case {
        std::string name;
        std::vector<std::string> make;
        int r, g, b;
        double kr, kb;  // of the output, whose matrix the first clip sets
        std::string first;  // "" for the clip alone
    };
    auto flat = [](const char* colour, const char* size, std::vector<std::string> tail) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=" + size +
                                                                  ":rate=25", "-t", "0.4"};
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    const std::string hd709 = Make("hd709.mkv", flat("0x2050C0", "1280x720", {"-vf", "scale=out_color_matrix=bt709,format=yuv420p",
                                                                            "-colorspace", "bt709", "-c:v", "ffv1"}));
    const std::vector<Case> cases = {
        {"black.jpg", flat("black", "64x48", {"-frames:v", "1", "-q:v", "1"}), 0, 0, 0, kKr601, kKb601, ""},
        {"white.jpg", flat("white", "64x48", {"-frames:v", "1", "-q:v", "1"}), 255, 255, 255, kKr601, kKb601, ""},
        {"mjpeg.avi", flat("0xD12060", "64x48", {"-pix_fmt", "yuvj420p", "-c:v", "mjpeg", "-q:v", "1"}), 209, 32, 96,
         kKr601, kKb601, ""},
        {"phone.mp4", flat("0xD12060", "64x48", {"-vf", "scale=out_range=pc:out_color_matrix=bt709,format=yuv420p",
                                                 "-color_range", "pc", "-colorspace", "bt709", "-c:v", "libx264",
                                                 "-qp", "0"}),
         209, 32, 96, kKr709, kKb709, ""},
        {"b601.mkv", flat("0xD12060", "1280x720", {"-vf", "scale=out_color_matrix=bt601,format=yuv420p", "-colorspace",
                                                   "smpte170m", "-c:v", "ffv1"}),
         209, 32, 96, kKr709, kKb709, hd709},
        {"sd.mkv", flat("0xD12060", "640x360", {"-vf", "scale=out_color_matrix=bt601,format=yuv420p", "-c:v", "ffv1"}),
         209, 32, 96, kKr709, kKb709, hd709},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = Make(c.name, c.make);
        const Sample want = Encode(c.r, c.g, c.b, c.kr, c.kb);
        Y4m video;
        std::string frame;
        if (c.first.empty()) {
            const Read read = Segue(clip, 3);
            video = read.video;
            ASSERT_FALSE(video.frames.empty());
            frame = video.frames[0];
            ExpectReproducedByFfmpeg(clip, read);
        } else {
            // The incoming clip alone ends a fade.
            const RunResult result = RunProgram({SEGUE_CLI_PATH, "render", "fade", c.first, clip, "-o", Out("b.y4m"),
                                                 "-y", "-q", "--duration", "0.2"});
            ASSERT_EQ(result.status, 0) << result.err;
            ASSERT_TRUE(ParseY4m(ReadFile(Out("b.y4m")), video));
            ASSERT_FALSE(video.frames.empty());
            frame = video.frames.back();
        }
        const Sample got = At(video, frame, video.width / 2, video.height / 2);
        EXPECT_NEAR(got.y, want.y, 2);
        EXPECT_NEAR(got.u, want.u, 2);
        EXPECT_NEAR(got.v, want.v, 2);
    }
}

// HDR from phones and cameras (10-bit BT.2020, PQ or HLG) is tone-mapped
// to BT.709 SDR, and every output's tags say what its samples are.
TEST_F(ClipFrames, HdrIsToneMappedAndTagsTellTheTruth) {
    for (const char* transfer : {"smpte2084", "arib-std-b67"}) {
        SCOPED_TRACE(transfer);
        const std::string name = std::string("hdr-") + transfer + ".mkv";
        const std::string clip =
            Make(name, {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "0.4", "-vf",
                        std::string("format=yuv420p,zscale=tin=709:min=709:pin=709:rin=tv:t=") + transfer +
                            ":p=2020:m=2020_ncl:r=tv:npl=100,format=yuv420p10le",
                        "-color_trc", transfer, "-color_primaries", "bt2020", "-colorspace", "bt2020nc", "-c:v",
                        "ffv1"});
        const Read read = Segue(clip, 3);
        EXPECT_NE(read.graph.find("tonemap"), std::string::npos) << read.graph;
        ExpectReproducedByFfmpeg(clip, read);
        const RunResult result = RunProgram({SEGUE_CLI_PATH, "render", "fade", clip, clip, "-o", Out("hdr.mp4"), "-y",
                                             "-q", "--duration", "0.2"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ProbeTags(Out("hdr.mp4")),
                  "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n");
    }
    // A clip in a matrix no output is tagged with is converted to one that is.
    const std::string sdr2020 = Make("sdr2020.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "0.4",
                                                     "-colorspace", "bt2020nc", "-c:v", "ffv1", "-pix_fmt", "yuv420p"});
    for (const char* output : {"tags.mp4", "tags.mkv"}) {
        SCOPED_TRACE(output);
        const RunResult result = RunProgram({SEGUE_CLI_PATH, "render", "fade", sdr2020, sdr2020, "-o", Out(output),
                                             "-y", "-q", "--duration", "0.2"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ProbeTags(Out(output)),
                  "color_range=tv\ncolor_space=smpte170m\ncolor_transfer=smpte170m\ncolor_primaries=smpte170m\n");
    }
}

// Upright, whole and undistorted: a photo's EXIF orientation is applied,
// an interlaced clip is deinterlaced before it is scaled, a fitted clip of
// any width is bordered by black alone, and pictures (.png, .gif, sheets)
// take square samples.
TEST_F(ClipFrames, ShapesAreThoseThePlayerShows) {
    // A JPEG with EXIF orientation 6 (turn 90 degrees clockwise to view).
    const std::string plain = Make("plain.jpg", {"-f", "lavfi", "-i", "testsrc2=size=200x120", "-frames:v", "1"});
    const std::string jpeg = ReadFile(plain);
    const std::string tiff = std::string("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    const std::string segment = std::string("\xff\xe1", 2) + static_cast<char>((app1.size() + 2) >> 8) +
                                static_cast<char>((app1.size() + 2) & 0xff) + app1;
    const std::string turned = Clip("turned.jpg");
    std::ofstream(turned, std::ios::binary) << jpeg.substr(0, 2) + segment + jpeg.substr(2);
    Read read = Segue(turned, 2);
    EXPECT_EQ(read.video.width, 120);
    EXPECT_EQ(read.video.height, 200);
    EXPECT_EQ(read.graph.rfind("transpose=clock,", 0), 0u) << read.graph;
    ExpectReproducedByFfmpeg(turned, read);

    const std::string interlaced =
        Make("interlaced.mpg", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "0.6", "-c:v", "mpeg2video",
                                "-flags", "+ildct+ilme", "-top", "1"});
    read = Segue(interlaced, 8, "", {"--size", "160x120"});
    EXPECT_EQ(read.graph.rfind("bwdif=", 0), 0u) << read.graph;
    ExpectReproducedByFfmpeg(interlaced, read);

    // Portrait phone clips fitted into landscape edits: widths that are no
    // multiple of 8.
    const std::string portrait = Make("portrait.mp4", {"-f", "lavfi", "-i", "color=c=white:size=360x640:rate=25", "-t",
                                                       "0.4", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    for (const char* size : {"640x360", "1280x720", "97x55"}) {
        SCOPED_TRACE(size);
        read = Segue(portrait, 2, "", {"--size", size});
        ExpectReproducedByFfmpeg(portrait, read);
        const Y4m& video = read.video;
        ASSERT_FALSE(video.frames.empty());
        // Every sample is the picture's white or black: no band of grey
        // or of stray samples beside the picture.
        int white = 0;
        for (int x = 0; x < video.width; ++x) {
            if (At(video, video.frames[0], x, video.height / 2).y > 200) ++white;
            for (int y = 0; y < video.height; ++y) {
                const Sample s = At(video, video.frames[0], x, y);
                if (s.y > 200) continue;
                ASSERT_EQ(s.y, 16) << x << "," << y;
                // Chroma pairs of columns: one white of the two makes it white.
                if (At(video, video.frames[0], x ^ 1, y).y == 16 || (x ^ 1) >= video.width) {
                    ASSERT_EQ(s.u, 128) << x << "," << y;
                    ASSERT_EQ(s.v, 128) << x << "," << y;
                }
            }
        }
        const double wanted = video.height * 360.0 / 640.0;
        EXPECT_NEAR(white, wanted, 3.0);
    }

    // Anamorphic PAL: 720 x 576 of 16:15 shows 768 x 576 in a picture, as
    // square 768 x 576 does.
    const std::string pal = Make("pal.mkv", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-t", "0.4", "-vf",
                                             "setsar=16/15", "-c:v", "ffv1"});
    const std::string square = Make("square.mkv", {"-f", "lavfi", "-i", "testsrc2=size=768x576:rate=25", "-t", "0.4",
                                                   "-c:v", "ffv1"});
    for (const char* output : {"still.png", "moving.gif", "sheet.png"}) {
        SCOPED_TRACE(output);
        auto probe = [&](const std::string& clip) {
            const std::string command = output == std::string("sheet.png") ? "sheet" : "render";
            const RunResult result = RunProgram({SEGUE_CLI_PATH, command, "fade", clip, clip, "-o", Out(output), "-y",
                                                 "-q", "--duration", "0.2"});
            EXPECT_EQ(result.status, 0) << result.err;
            return RunProgram({SEGUE_FFPROBE, "-v", "error", "-show_entries", "stream=width,height,sample_aspect_ratio",
                               "-of", "default=nw=1", Out(output)})
                .out;
        };
        const std::string shown = probe(pal);
        EXPECT_EQ(shown, probe(square));
        EXPECT_EQ(shown.find("16:15"), std::string::npos) << shown;
    }
}

// A song's cover, or a video of one picture over a longer sound, lasts as
// long as the sound, which is kept.
TEST_F(ClipFrames, OnePictureOverSoundLastsAsLongAsTheSound) {
    const std::string cover = Make("cover.jpg", {"-f", "lavfi", "-i", "testsrc2=size=96x54", "-frames:v", "1"});
    const std::string song = Make("song.mp3", {"-f", "lavfi", "-i", "sine=duration=4", "-i", cover, "-map", "0",
                                               "-map", "1", "-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v",
                                               "attached_pic", "-id3v2_version", "3"});
    const std::string one = Make("one.mp4", {"-f", "lavfi", "-i", "testsrc2=size=96x54", "-frames:v", "1", "-c:v",
                                             "libx264", "-pix_fmt", "yuv420p"});
    const std::string sound = Make("sound.m4a", {"-f", "lavfi", "-i", "sine=duration=4", "-c:a", "aac"});
    const std::string still = Make("still-song.mp4", {"-i", one, "-i", sound, "-map", "0", "-map", "1", "-c", "copy"});
    const std::string next = Make("next.mp4", {"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25", "-f", "lavfi",
                                               "-i", "sine=duration=2", "-t", "2", "-c:v", "libx264", "-pix_fmt",
                                               "yuv420p", "-c:a", "aac"});
    for (const std::string& clip : {song, still}) {
        SCOPED_TRACE(clip);
        const RunResult result = RunProgram({SEGUE_CLI_PATH, "join", clip, next, "-o", Out("song.mkv"), "-y",
                                             "--duration", "0.5", "--encoder", "ffv1"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("damaged"), std::string::npos) << result.err;
        const RunResult probe = RunProgram({SEGUE_FFPROBE, "-v", "error", "-count_frames", "-show_entries",
                                            "stream=codec_type,nb_read_frames", "-of", "default=nw=1", Out("song.mkv")});
        // 4 s of cover, 2 s of video, less the 0.5 s cut, at 25 fps: 137.5.
        int frames = 0;
        std::sscanf(probe.out.c_str(), "codec_type=video\nnb_read_frames=%d", &frames);
        EXPECT_NEAR(frames, 137.5, 1.0) << probe.out;
        EXPECT_NE(probe.out.find("codec_type=audio"), std::string::npos) << probe.out;
    }
}

}  // namespace
