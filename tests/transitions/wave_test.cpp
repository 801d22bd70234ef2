#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "support/plugin_loader.h"
#include "support/test_frames.h"
#include "transitions/wave.h"

namespace {

using segue_test::Geometry;
using segue_test::MakeParams;
using segue_test::TestFrame;

constexpr int32_t kWaveRow = 1;

std::string Describe(const Geometry& g, double duration, double position) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " pitches " + std::to_string(g.pitchY) + "/" +
           std::to_string(g.pitchUV) + " duration " + std::to_string(duration) + " position " +
           std::to_string(position);
}

class WaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.loaded()) << plugin.error(); }

    void Render(TestFrame& dst, const TestFrame& a, const TestFrame& b, TransParams& params) {
        plugin.getTransInfo(kWaveRow)->render(dst.get(), a.get(), b.get(), &params);
    }
    void Render(TestFrame& dst, const TestFrame& a, const TestFrame& b, double duration, double position) {
        TransParams params = MakeParams(duration, position);
        Render(dst, a, b, params);
    }

    // With frame A all 255 and frame B all 0 every written sample is the
    // weight of A there, and every sample left as copied is 255.
    TestFrame WeightMap(const Geometry& g, double duration, double position) {
        const TestFrame a(g, 255, rng), b(g, 0, rng);
        TestFrame dst(g, rng);
        Render(dst, a, b, duration, position);
        EXPECT_EQ(dst.DamagedGuard(), "");
        return dst;
    }

    segue_test::LoadedPlugin plugin;
    std::mt19937 rng{20270103};
};

// Every byte of the three planes: B for the pixels whose squared distance
// from the centre pixel is below r2 (chroma by its top-left luma pixel), A
// everywhere else, row padding included. This is the whole picture whenever
// all weights in the disc are 0: at position = duration, or when the disc
// holds only the centre pixel.
void ExpectDiscOfB(const TestFrame& dst, const TestFrame& a, const TestFrame& b, int64_t r2) {
    const int32_t cx = dst.width() / 2, cy = dst.height() / 2;
    auto inDisc = [&](int64_t y, int64_t x) {
        return x < dst.width() && (x - cx) * (x - cx) + (y - cy) * (y - cy) < r2;
    };
    int64_t wrong = 0;
    for (int32_t y = 0; y < dst.height(); ++y)
        for (int32_t x = 0; x < dst.pitchY(); ++x)
            if (dst.Y(y, x) != (inDisc(y, x) ? b : a).Y(y, x) && wrong++ < 5)
                ADD_FAILURE() << "luma " << y << "," << x;
    for (int32_t r = 0; r < dst.chromaRows(); ++r) {
        for (int32_t c = 0; c < dst.pitchUV(); ++c) {
            const TestFrame& source = inDisc(2 * r, 2 * c) ? b : a;
            if ((dst.U(r, c) != source.U(r, c) || dst.V(r, c) != source.V(r, c)) && wrong++ < 5)
                ADD_FAILURE() << "chroma " << r << "," << c;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(dst.DamagedGuard(), "");
}

void ExpectCopyOfA(const TestFrame& dst, const TestFrame& a) {
    EXPECT_TRUE(dst.LumaPlane() == a.LumaPlane());
    EXPECT_TRUE(dst.UPlane() == a.UPlane());
    EXPECT_TRUE(dst.VPlane() == a.VPlane());
    EXPECT_EQ(dst.DamagedGuard(), "");
}

// The plan the reference and the fast path share: the disc, the corner of
// its top-left quarter and the weight's constants, or none.
TEST(WavePlan, DiscCornerAndShapeFollowTheGeometryAndTiming) {
    struct Case {
        int32_t width, height;
        double duration, position;
        bool drawsDisc;
        int32_t r2, x0, y0;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {720, 576, 2, 0.5, true, 23616, 206, 134},  // radius about 153.675
        {720, 576, 2, 0.0025, true, 1, 359, 287},   // the centre pixel alone
        {720, 576, 2, 0.002, false, 0, 0, 0},       // radius 0.615
        // Past the farthest pixel (d2 = cx * cx + cy * cy) r2 is one above
        // it, however far the radius goes.
        {64, 48, 2, 2, true, 1601, 0, 0},           // radius about 53.3
        {1920, 1080, 2, 1.2, true, 776448, 79, 0},   // about 881.2, short of the corner
        {1920, 1080, 2, 1.6, true, 1213201, 0, 0},  // about 1175, past it
        {1920, 1080, 80, 63.5, true, 1213201, 0, 0},     // about 46,628: a square beyond int32
        {3840, 2160, 3600, 3600, true, 4852801, 0, 0},   // about 5.3 million
        {46340, 1, 1, 1e300, true, 536848901, 0, 0},
        {46341, 1, 1, 1, false, 0, 0, 0},           // W * W reaches 2^31
        {16, 12, 1, nan, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe({c.width, c.height, 0, 0}, c.duration, c.position));
        const segue::WavePlan plan = segue::PlanWave(c.width, c.height, c.duration, c.position);
        EXPECT_EQ(plan.cx, c.width / 2);
        EXPECT_EQ(plan.cy, c.height / 2);
        ASSERT_EQ(plan.drawsDisc, c.drawsDisc);
        if (!c.drawsDisc) continue;
        EXPECT_EQ(plan.r2, c.r2);
        EXPECT_EQ(plan.x0, c.x0);
        EXPECT_EQ(plan.y0, c.y0);
    }
    const segue::WaveShape shape = segue::PlanWave(720, 576, 2, 0.5).shape;
    EXPECT_EQ(shape.phase, 12.566370614359172);
    EXPECT_EQ(shape.k, 0.0817723905054544);
    EXPECT_EQ(shape.slope, 1.2445096650498295);
}

// 720 x 576 at position 0.5 of 2: radius about 153.675, r2 = 23616, strength
// 0.75, centre (row 288, column 360).
TEST_F(WaveTest, WorkedExampleOnAFullFrame) {
    const Geometry g{720, 576, 736, 368};
    const TestFrame map = WeightMap(g, 2, 0.5);
    for (auto [offset, weight] : {std::pair{60, 1}, std::pair{100, 242}, std::pair{153, 180}}) {
        EXPECT_EQ(map.Y(288, 360 - offset), weight) << offset << " left";
        EXPECT_EQ(map.Y(288, 360 + offset), weight) << offset << " right";
    }
    EXPECT_EQ(map.Y(288, 360), 0) << "the centre shows B";
    // Chroma takes the weight of its top-left luma pixel: luma (288, 206)
    // lies outside the disc though (288, 207) is inside, so chroma column 103
    // keeps A; on the right luma (288, 512) is inside.
    EXPECT_EQ(map.U(144, 150), 1);
    EXPECT_EQ(map.V(144, 150), 1);
    EXPECT_EQ(map.U(144, 103), 255);
    EXPECT_EQ(map.U(144, 256), map.Y(288, 512));
    EXPECT_LT(map.Y(288, 512), 255);

    // Keeping A shows as A's own value, not as a weight of 255.
    const TestFrame a(g, 200, rng), b(g, 10, rng);
    TestFrame dst(g, rng);
    Render(dst, a, b, 2, 0.5);
    EXPECT_EQ(dst.Y(288, 206), 200) << "d2 = 23716, outside";
    EXPECT_EQ(dst.Y(192, 240), 200) << "d2 = 23616 = r2, outside";
    EXPECT_EQ(dst.Y(192, 241), (map.Y(192, 241) * 200 + (255 - map.Y(192, 241)) * 10) / 255);
    EXPECT_LT(map.Y(192, 241), 255) << "d2 = 23377, inside";

    bool found128 = false;
    for (int32_t y = 134; y <= 442 && !found128; ++y) {
        for (int32_t x = 206; x <= 514; ++x) {
            if (map.Y(y, x) != 128) continue;
            EXPECT_EQ(dst.Y(y, x), 105) << y << "," << x;
            found128 = true;
            break;
        }
    }
    EXPECT_TRUE(found128);
    EXPECT_EQ(dst.DamagedGuard(), "");
}

TEST_F(WaveTest, DiscOfBOnAnExactCopyOfA) {
    struct Case {
        Geometry g;
        double duration, position;
        int64_t r2;
    };
    const Case cases[] = {
        {{720, 576, 736, 368}, 2, 0, 0},
        {{720, 576, 736, 368}, 2, 0.002, 0},  // radius 0.615
        {{720, 576, 736, 368}, 2, 0.0025, 1},  // radius 0.768: only the centre, chroma too
        {{7, 7, 9, 6}, 1, 0.3, 1},             // odd centre: no chroma written
        {{1, 1, 4, 3}, 2, 1, 0},               // radius 0.471
        {{1, 1, 4, 3}, 2, 2, 1},
        {{1, 1, 4, 3}, 4, 2, 1},  // the centre is B whatever the strength
        {{64, 48, 70, 40}, 1, 1, 711},
        {{64, 48, 64, 32}, 2, 2, 2844},  // disc over the whole picture; padding still A
        {{5, 3, 8, 4}, 1, 1, 4},         // columns 0 and 4 at d2 = r2 keep A
        {{5, 3, 5, 3}, 3, 3, 34},
        {{46340, 1, 46340, 23170}, 1, 1, 238599511},  // the widest frame worked in full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.g, c.duration, c.position));
        const TestFrame a(c.g, rng), b(c.g, rng);
        TestFrame dst(c.g, rng);
        Render(dst, a, b, c.duration, c.position);
        ExpectDiscOfB(dst, a, b, c.r2);
    }
}

// Positions found where the weight of one pixel lies within a last-bit
// rounding of a step of RoundToInt: the pixel at the given distance left of
// the centre of a 720 x 576 frame (duration 2) shows the stated weight only
// when every real operation runs in the written order. Each also names a
// plausible regrouping that gives a different weight.
TEST_F(WaveTest, WeightsOnARoundingBoundaryFollowTheWrittenOrder) {
    struct Case {
        double position;
        int32_t left;
        int32_t weight;
    };
    const Case cases[] = {
        {0.4606353430991454, 137, 121},  // not (1 - sine) x (slope x w)
        {0.5328771492313308, 114, 235},  // not 255 x (strength / radius)
        {0.5362386381841048, 106, 239},  // not phase x (wavelength / 2 pi)
        {0.5073224965446239, 114, 179},  // not sine(2 pi (radius - w) / wavelength)
        {0.46397778450368, 95, 220},     // not 255 x strength x (w / radius) x (1 - sine)
    };
    const Geometry g{720, 576, 0, 0};
    for (const Case& c : cases) {
        const TestFrame map = WeightMap(g, 2, c.position);
        EXPECT_EQ(map.Y(288, 360 - c.left), c.weight) << c.position;
        EXPECT_EQ(map.Y(288, 360 + c.left), c.weight) << c.position;
    }
}

// The centre pixel lies half a pixel right of (below) the middle of an even
// width (height), so the last column (row) is nearer to it than the first.
TEST_F(WaveTest, EvenSidesEnterTheDiscLastColumnFirst) {
    struct Case {
        Geometry g;
        double position;  // = duration, so the disc is pure B
        int32_t firstY, firstX, lastY, lastX;
        bool firstIn, lastIn;
    };
    const Case cases[] = {
        {{8, 6, 0, 0}, 1.04, 3, 0, 3, 7, false, true},   // r2 12: d2 16 and 9
        {{6, 8, 0, 0}, 1.04, 0, 3, 7, 3, false, true},   // rows alike
        {{9, 7, 0, 0}, 1.0, 3, 0, 3, 8, false, false},   // r2 14: both at d2 16
        {{9, 7, 0, 0}, 1.1, 3, 0, 3, 8, true, true},     // r2 17
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.g, c.position, c.position));
        const TestFrame map = WeightMap(c.g, c.position, c.position);
        EXPECT_EQ(map.Y(c.firstY, c.firstX), c.firstIn ? 0 : 255);
        EXPECT_EQ(map.Y(c.lastY, c.lastX), c.lastIn ? 0 : 255);
    }
}

TEST_F(WaveTest, WeightsAreMirrorSymmetricAndChromaFollowsItsLumaPixel) {
    const Geometry geometries[] = {{8, 6, 11, 5},  {9, 7, 9, 5},   {8, 7, 8, 4},   {9, 6, 12, 7},
                                   {14, 10, 0, 0}, {15, 11, 0, 0}, {40, 30, 0, 0}, {41, 31, 43, 23}};
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(Describe(g, 3, 1.2));
        const TestFrame map = WeightMap(g, 3, 1.2);
        const int32_t cx = g.width / 2, cy = g.height / 2;
        std::set<int> weights;
        for (int32_t y = 0; y <= cy; ++y) {
            for (int32_t x = 0; x <= cx; ++x) {
                const int32_t mx = 2 * cx - x, my = 2 * cy - y;
                weights.insert(map.Y(y, x));
                if (mx < g.width) {
                    EXPECT_EQ(map.Y(y, mx), map.Y(y, x)) << y << "," << x;
                }
                if (my < g.height) {
                    EXPECT_EQ(map.Y(my, x), map.Y(y, x)) << y << "," << x;
                }
                if (mx < g.width && my < g.height) {
                    EXPECT_EQ(map.Y(my, mx), map.Y(y, x)) << y << "," << x;
                }
            }
        }
        EXPECT_GE(weights.size(), 4u) << "rings, ground and outside all present";
        EXPECT_EQ(weights.count(255), 1u);
        for (int32_t y = 0; y < g.height; y += 2) {
            for (int32_t x = 0; x < g.width; x += 2) {
                EXPECT_EQ(map.U(y / 2, x / 2), map.Y(y, x)) << y << "," << x;
                EXPECT_EQ(map.V(y / 2, x / 2), map.Y(y, x)) << y << "," << x;
            }
        }
    }
}

// Beyond 32-bit squared distances, or with a position that is not finite,
// the frame is A's copy.
TEST_F(WaveTest, OutOfRangeFramesAndDiscsKeepACopyOfA) {
    struct Case {
        Geometry g;
        double duration, position;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{46341, 1, 0, 0}, 1, 1},   // W * W reaches 2^31
        {{1, 46341, 0, 0}, 1, 1},
        {{16, 12, 0, 0}, 1, nan},
        {{16, 12, 0, 0}, inf, inf},
        {{16, 12, 0, 0}, 1, -inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.g, c.duration, c.position));
        const TestFrame a(c.g, rng), b(c.g, rng);
        TestFrame dst(c.g, rng);
        Render(dst, a, b, c.duration, c.position);
        ExpectCopyOfA(dst, a);
    }
}

// A wave long enough for the disc's radius to pass 32-bit squares (about
// 46,341 pixels: 63 s at 1080p, 31.5 s at 4K, position x diag / 3) keeps
// covering the frame. With A all 255 and B all 0 every sample is the weight
// of A there; the rings' weight is at most 2 x 255 x strength x w / radius,
// w being at most the corner's distance from the centre, so it fades to 0
// (B exactly) at the end, while row padding stays A.
TEST_F(WaveTest, ALongWaveKeepsCoveringTheFrameToItsEnd) {
    struct Case {
        Geometry g;
        double duration, position;
    };
    const Case cases[] = {
        {{1920, 1080, 1952, 976}, 80, 80},   // the last frame of 80 s
        {{1920, 1080, 0, 0}, 80, 63.5},      // just past the range
        {{1920, 1080, 0, 0}, 3600, 2000},    // GStreamer's longest
        {{3840, 2160, 3856, 1928}, 40, 40},
        {{3840, 2160, 0, 0}, 3600, 40},      // rings still faintly there
        {{3840, 2160, 0, 0}, 3600, 3600},
        {{1281, 721, 1290, 648}, 1e300, 1e300},
        {{46340, 1, 0, 0}, 4, 3.5},  // the widest frame, radius about 54,063
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.g, c.duration, c.position));
        const TestFrame map = WeightMap(c.g, c.duration, c.position);
        const double cx = c.g.width / 2, cy = c.g.height / 2;
        const double diag = std::sqrt(static_cast<double>(c.g.width) * c.g.width +
                                      static_cast<double>(c.g.height) * c.g.height);
        const double radius = c.position * diag / 3;
        ASSERT_GT(radius * radius, 2147483647.0);
        const double strength = 1 - c.position / c.duration;
        const int bound = static_cast<int>(std::ceil(510 * strength * std::sqrt(cx * cx + cy * cy) / radius));
        int highest = 0;
        int64_t wrong = 0;
        const auto check = [&](uint8_t sample, bool inPicture) {
            if (inPicture) highest = std::max<int>(highest, sample);
            if ((inPicture ? sample > bound : sample != 255) && wrong++ < 5)
                ADD_FAILURE() << "sample " << int{sample} << (inPicture ? " above " + std::to_string(bound) : "");
        };
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.pitchY(); ++x) check(map.Y(y, x), x < map.width());
        for (int32_t r = 0; r < map.chromaRows(); ++r)
            for (int32_t col = 0; col < map.pitchUV(); ++col) {
                check(map.U(r, col), col < (map.width() + 1) / 2);
                check(map.V(r, col), col < (map.width() + 1) / 2);
            }
        EXPECT_EQ(wrong, 0);
        // Where the rings can still reach a few levels, some do.
        if (bound >= 4) {
            EXPECT_GT(highest, 0) << "the rings go on, the disc is not turned into B";
        }
    }
}

// Frames whose disc stays within 32-bit squares keep the bytes they had
// before long waves were covered: frames of a long wave just short of the
// range and ordinary ones, on planes of a fixed pattern, as FNV-1a hashes.
TEST_F(WaveTest, FramesWithinRangeKeepTheirBytes) {
    struct Case {
        Geometry g;
        double duration, position;
        uint64_t hash;
    };
    const Case cases[] = {
        {{1920, 1080, 1952, 976}, 80, 63.0, 2810704737448110094u},  // radius about 46,261
        {{3840, 2160, 0, 0}, 40, 31.5, 14876490552334828942u},        // about 46,281
        {{3840, 2160, 0, 0}, 3600, 31.5, 14323651197831899973u},
        {{1920, 1080, 0, 0}, 2, 1.6, 4438703619625695067u},         // just past the corner
        {{1920, 1080, 0, 0}, 2, 0.9, 10399484576066849763u},
        {{721, 577, 736, 368}, 2, 0.5, 8990633127159858452u},
    };
    const auto fill = [](TestFrame& f, int seed) {
        for (int32_t y = 0; y < f.height(); ++y)
            for (int32_t x = 0; x < f.pitchY(); ++x) f.Y(y, x) = static_cast<uint8_t>(x * 7 + y * 13 + seed);
        for (int32_t r = 0; r < f.chromaRows(); ++r)
            for (int32_t x = 0; x < f.pitchUV(); ++x) {
                f.U(r, x) = static_cast<uint8_t>(x * 5 + r * 3 + seed);
                f.V(r, x) = static_cast<uint8_t>(x * 11 + r * 17 + seed);
            }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.g, c.duration, c.position));
        TestFrame a(c.g, rng), b(c.g, rng), dst(c.g, rng);
        fill(a, 0);
        fill(b, 101);
        Render(dst, a, b, c.duration, c.position);
        uint64_t hash = 14695981039346656037u;
        for (const std::vector<uint8_t>& plane : {dst.LumaPlane(), dst.UPlane(), dst.VPlane()})
            for (uint8_t byte : plane) hash = (hash ^ byte) * 1099511628211u;
        EXPECT_EQ(hash, c.hash);
        EXPECT_EQ(dst.DamagedGuard(), "");
    }
}

// Timing the host must not send still gives samples between A's and B's.
TEST_F(WaveTest, OutOfContractTimingStaysBetweenAAndB) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> timings[] = {{0, 1}, {nan, 1}, {-1, 1}, {inf, 1}, {1, -1}, {1, 5}, {0, 0}};
    const Geometry g{16, 12, 18, 9};
    for (auto [duration, position] : timings) {
        SCOPED_TRACE(Describe(g, duration, position));
        const TestFrame a(g, rng), b(g, rng);
        TestFrame dst(g, rng);
        Render(dst, a, b, duration, position);
        for (int32_t y = 0; y < g.height; ++y) {
            for (int32_t x = 0; x < g.width; ++x) {
                EXPECT_GE(dst.Y(y, x), std::min(a.Y(y, x), b.Y(y, x))) << y << "," << x;
                EXPECT_LE(dst.Y(y, x), std::max(a.Y(y, x), b.Y(y, x))) << y << "," << x;
            }
        }
        EXPECT_EQ(dst.DamagedGuard(), "");
    }
}

}  // namespace
