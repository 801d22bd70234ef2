// "drop_bounce": B falls in from above over A. The frames are checked row by
// row against what the picture shows: destination row y holds B's row
// y + height - D above the seam row D - 1, the 127 : 128 blend on it, A below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_frames.h"
#include "support/trace_directory.h"
#include "transitions/drop_bounce.h"
#include "transitions/renderers.h"

namespace {

using segue_test::Geometry;
using segue_test::MakeParams;
using segue_test::TestFrame;

// Both products are divided and truncated before they are added, so 16 over 235 gives 2032 / 255 =
// 7 plus 30080 / 255 = 117, that is 124, where a single division of the sum would give 125. The
// weights add up to 255, so two samples of 255 stay at 255 and the result fits a byte.
uint8_t Seam(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * 127 / 255 + b * 128 / 255); }

// Checks every byte of the destination planes, padding included, for a drop
// of `depth` rows (already within 0 .. height).
void ExpectDropFrame(const TestFrame& before, const TestFrame& dst, const TestFrame& a, const TestFrame& b,
                     int32_t depth) {
    const int32_t h = dst.height();
    const int32_t w = dst.width();
    // `before` has to be a copy of dst taken ahead of the render, because the padding is compared
    // with it. A failed ASSERT leaves only this function, so the calling test goes on with its
    // next case.
    ASSERT_EQ(dst.DamagedGuard(), "");
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < dst.pitchY(); ++x) {
            uint8_t expected;
            // With height 480 and D = 120, rows 0 to 118 show B's rows 360 to 478, row 119 blends
            // A's row 119 with B's row 479, and A starts at row 120. With D = 0 neither B branch
            // can match, which leaves A alone.
            if (x >= w)
                expected = before.Y(y, x);
            else if (y < depth - 1)
                expected = b.Y(y + h - depth, x);
            else if (y == depth - 1)
                expected = Seam(a.Y(y, x), b.Y(h - 1, x));
            else
                expected = a.Y(y, x);
            ASSERT_EQ(dst.Y(y, x), expected) << "luma row " << y << " column " << x << ", D " << depth;
        }
    }
    // A chroma row takes its colour from the picture at its top luma row 2r;
    // where that shows an odd row of B, from the row below it (the next B
    // row), unless that one is the seam: then from B's row itself.
    for (int32_t r = 0; r < dst.chromaRows(); ++r) {
        const int32_t top = 2 * r;
        for (int32_t c = 0; c < dst.pitchUV(); ++c) {
            for (int plane = 0; plane < 2; ++plane) {
                auto sample = [plane](const TestFrame& f, int32_t row, int32_t col) {
                    return plane == 0 ? f.U(row, col) : f.V(row, col);
                };
                uint8_t expected;
                // Chroma width rounds up: a luma width of 5 has three chroma columns, so a chroma
                // pitch of 4 leaves one padding column that must keep its old byte.
                if (c >= (w + 1) / 2) {
                    expected = sample(before, r, c);
                } else if (top >= depth) {
                    expected = sample(a, r, c);
                } else if (top == depth - 1) {
                    // Since top is even, only an odd D gets here. The seam holds B's last luma
                    // row, h - 1, whose colour lies in chroma row (h - 1) / 2.
                    expected = Seam(sample(a, r, c), sample(b, (h - 1) / 2, c));
                } else {
                    // s is the row of B shown at luma row top. For height 7 and D = 4, chroma row
                    // 0 has s = 3, which is odd, and takes B's chroma row 2. Chroma row 1 has s =
                    // 5, but the seam is right below it, so it takes 5 / 2 = 2 instead of 3.
                    const int32_t s = top + h - depth;
                    const bool belowIsSeam = top + 1 == depth - 1;
                    expected = sample(b, (s % 2 == 0 || belowIsSeam) ? s / 2 : (s + 1) / 2, c);
                }
                ASSERT_EQ(sample(dst, r, c), expected)
                    << (plane == 0 ? "U" : "V") << " row " << r << " column " << c << ", height " << h << ", D "
                    << depth;
            }
        }
    }
}

// Two random sources, a destination with random old content and a snapshot of that content.
// Members are initialised in declaration order, so rng must stay ahead of the frames that draw
// from it, and `before` must stay behind dst, which it copies.
struct Drop {
    explicit Drop(const Geometry& g, uint32_t seed = 1)
        : rng(seed), a(g, rng), b(g, rng), dst(g, rng), before(dst) {}
    std::mt19937 rng;
    TestFrame a, b, dst, before;
};

// position = D and duration = height make h * p / dur exactly D.
void RenderDepth(Drop& drop, double depth) {
    TransParams params = MakeParams(drop.dst.height(), depth);
    segue::RenderDrop(drop.dst.get(), drop.a.get(), drop.b.get(), &params);
    // RenderDrop only reads the timing record; it is RenderDropBounce that writes the eased
    // position back.
    EXPECT_EQ(params.position, depth);
}

// The plan both drops share: the depth rounded and clamped to the picture,
// and the chroma row that odd heights with an even depth mend.
TEST(DropPlan, DepthIsClampedAndOddHeightsMendTheRowAboveTheSeam) {
    struct Case {
        int32_t height;
        double duration, position;
        int32_t depth, mendedRow;
    };
    // 480 * 1.5 = 720 is cut to 480, while a negative or NaN position gives 0. Where a row is
    // mended its number is a luma row, depth - 2: height 9 with depth 8 gives 6, which is chroma
    // row 3. Even heights and odd depths expect -1.
    const Case cases[] = {
        {480, 1, 0.25, 120, -1}, {480, 1, 1.5, 480, -1}, {480, 1, -0.25, 0, -1}, {480, 1, std::nan(""), 0, -1},
        {7, 7, 4, 4, 2},         {7, 7, 3, 3, -1},       {7, 7, 2, 2, 0},         {7, 7, 7, 7, -1},
        {8, 8, 4, 4, -1},        {9, 9, 8, 8, 6},        {9, 9, 1, 1, -1},        {0, 1, 1, 0, -1},
    };
    for (const Case& c : cases) {
        const segue::DropPlan plan = segue::PlanDrop(c.height, c.duration, c.position);
        EXPECT_EQ(plan.depth, c.depth) << c.height << " " << c.position;
        EXPECT_EQ(plan.mendedRow, c.mendedRow) << c.height << " " << c.position;
    }
}

TEST(DropBounce, EveryDepthOfSmallFrames) {
    for (int32_t h = 1; h <= 9; ++h) {
        // The last geometry is wider in memory than in the picture, with three spare luma columns
        // and one spare chroma column per row, so writes past the picture's edge show up.
        for (const Geometry& g : {Geometry{1, h, 0, 0}, Geometry{4, h, 0, 0}, Geometry{5, h, 8, 4}}) {
            // The range runs two rows past both ends to exercise the clamping. The seed below
            // stays positive at depth -2 and differs for each pair of height and depth.
            for (int32_t depth = -2; depth <= h + 2; ++depth) {
                SCOPED_TRACE("width " + std::to_string(g.width) + ", height " + std::to_string(h));
                Drop drop(g, static_cast<uint32_t>(h * 100 + depth + 3));
                RenderDepth(drop, depth);
                ExpectDropFrame(drop.before, drop.dst, drop.a, drop.b, std::clamp(depth, 0, h));
            }
        }
    }
}

TEST(DropBounce, DepthOverTheTransitionForHeight480) {
    struct Case {
        double share, eased;
        int32_t depth;
    };
    // The eased values follow parabolas. Up to 0.4 the curve is 6.25 * share^2, so 0.2 gives 0.25.
    // After that it is a low point plus 3.125 * (distance from it)^2, with lows of 0.875 at 0.6
    // and 0.96875 at 0.9. At 0.95 that makes 0.9765625, and 468.75 rows round to 469.
    const Case cases[] = {
        {0, 0, 0},          {0.1, 0.0625, 30},    {0.2, 0.25, 120},  {0.3, 0.5625, 270},
        {0.4, 1, 480},      {0.5, 0.90625, 435},  {0.6, 0.875, 420}, {0.7, 0.90625, 435},
        {0.8, 1, 480},      {0.9, 0.96875, 465},  {0.95, 0.9765625, 469}, {1, 1, 480},
    };
    for (double duration : {1.0, 2.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.share) + " of " + std::to_string(duration));
            Drop drop({2, 480, 0, 0});
            TransParams params = MakeParams(duration, c.share * duration);
            segue::RenderDropBounce(drop.dst.get(), drop.a.get(), drop.b.get(), &params);
            // The position is compared with a tolerance because shares such as 0.1 have no exact
            // binary form; the depth in rows must still match exactly.
            EXPECT_NEAR(params.position / duration, c.eased, 1e-12);
            EXPECT_EQ(params.duration, duration);
            ExpectDropFrame(drop.before, drop.dst, drop.a, drop.b, c.depth);
        }
    }
}

TEST(DropBounce, SeamBlendsA127AndB128) {
    struct Case {
        uint8_t a, b, expected;
    };
    // The pairs 1, 1 and 128, 128 come out one lower than their inputs because both terms lose
    // their fraction: 128 gives 63 + 64 = 127.
    const Case cases[] = {{255, 255, 255}, {0, 255, 128}, {255, 0, 127}, {1, 1, 0},
                          {2, 2, 1},       {128, 128, 127}, {16, 235, 124}};
    for (const Case& c : cases) {
        std::mt19937 rng(3);
        // One row: D = 1 makes all of it the seam, chroma included.
        TestFrame a({2, 1, 0, 0}, c.a, rng), b({2, 1, 0, 0}, c.b, rng), dst({2, 1, 0, 0}, rng);
        TransParams params = MakeParams(1, 1);
        segue::RenderDrop(dst.get(), a.get(), b.get(), &params);
        for (uint8_t sample : {dst.Y(0, 0), dst.Y(0, 1), dst.U(0, 0), dst.V(0, 0)})
            EXPECT_EQ(sample, c.expected) << int(c.a) << " " << int(c.b);
    }
}

TEST(DropBounce, DepthOneIsTheSeamOverA) {
    Drop drop({6, 6, 0, 0});
    RenderDepth(drop, 1);
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(drop.dst.Y(0, x), Seam(drop.a.Y(0, x), drop.b.Y(5, x)));
    // Chroma row 0 also covers luma row 1, which shows A, yet it is blended because its top luma
    // row is the seam.
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(drop.dst.U(0, c), Seam(drop.a.U(0, c), drop.b.U(2, c)));
    for (int32_t y = 1; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(drop.dst.Y(y, x), drop.a.Y(y, x));
    for (int32_t r = 1; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(drop.dst.V(r, c), drop.a.V(r, c));
}

TEST(DropBounce, DepthTwoOnAnEvenHeight) {
    Drop drop({4, 8, 0, 0});
    RenderDepth(drop, 2);
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(drop.dst.Y(0, x), drop.b.Y(6, x));
        EXPECT_EQ(drop.dst.Y(1, x), Seam(drop.a.Y(1, x), drop.b.Y(7, x)));
    }
    for (int32_t c = 0; c < 2; ++c) {
        // The seam lies on luma row 1, the lower half of chroma row 0, so that row is plain B:
        // luma row 0 shows B's row 6, whose chroma row is 3.
        EXPECT_EQ(drop.dst.U(0, c), drop.b.U(3, c));
        EXPECT_EQ(drop.dst.V(0, c), drop.b.V(3, c));
        EXPECT_EQ(drop.dst.U(1, c), drop.a.U(1, c));
    }
}

// With an odd height and an even D the chroma row whose luma rows are B's row
// height - 2 and the seam takes B's chroma of row height - 2; it would
// otherwise keep whatever the destination held.
TEST(DropBounce, OddHeightChromaRowAboveTheSeamComesFromB) {
    for (int32_t h : {3, 5, 7, 9, 479}) {
        // Only even depths are tried, as they put the seam on an odd luma row. With an odd depth
        // the seam would start a chroma row, and that row would be blended.
        for (int32_t depth = 2; depth < h; depth += 2) {
            Drop drop({6, h, 0, 0}, static_cast<uint32_t>(h + depth));
            // A stale picture that no source holds.
            for (int32_t r = 0; r < drop.dst.chromaRows(); ++r)
                for (int32_t c = 0; c < 3; ++c) drop.dst.U(r, c) = drop.dst.V(r, c) = 77;
            RenderDepth(drop, depth);
            for (int32_t c = 0; c < 3; ++c) {
                // For height 7 and depth 4 this compares chroma row 1 with B's chroma row 5 / 2 =
                // 2.
                EXPECT_EQ(drop.dst.U((depth - 2) / 2, c), drop.b.U((h - 2) / 2, c)) << h << " " << depth;
                EXPECT_EQ(drop.dst.V((depth - 2) / 2, c), drop.b.V((h - 2) / 2, c)) << h << " " << depth;
            }
        }
    }
}

TEST(DropBounce, StartIsAAndEndIsBOverTheSeam) {
    for (double duration : {1.0, 3.0}) {
        Drop start({4, 6, 0, 0});
        TransParams params = MakeParams(duration, 0);
        segue::RenderDropBounce(start.dst.get(), start.a.get(), start.b.get(), &params);
        EXPECT_EQ(params.position, 0);
        EXPECT_EQ(start.dst.LumaPlane(), start.a.LumaPlane());
        EXPECT_EQ(start.dst.UPlane(), start.a.UPlane());
        EXPECT_EQ(start.dst.VPlane(), start.a.VPlane());

        Drop end({4, 6, 0, 0});
        params = MakeParams(duration, duration);
        segue::RenderDropBounce(end.dst.get(), end.a.get(), end.b.get(), &params);
        EXPECT_EQ(params.position, duration);
        std::vector<uint8_t> luma = end.b.LumaPlane();
        // Even the finished drop keeps its seam on the last row, so the final picture differs from
        // B there. The chroma equals B's because row 5 is the lower half of its chroma row.
        for (int32_t x = 0; x < 4; ++x) luma[5 * 4 + x] = Seam(end.a.Y(5, x), end.b.Y(5, x));
        EXPECT_EQ(end.dst.LumaPlane(), luma);
        EXPECT_EQ(end.dst.UPlane(), end.b.UPlane());
        EXPECT_EQ(end.dst.VPlane(), end.b.VPlane());
    }
}

TEST(DropBounce, PositionBeyondTheDurationDrawsTheFullDrop) {
    Drop drop({2, 480, 0, 0});
    TransParams params = MakeParams(1, 1.5);
    segue::RenderDropBounce(drop.dst.get(), drop.a.get(), drop.b.get(), &params);
    // A position past the end is left as it is instead of being eased; the full picture comes from
    // clamping 720 rows to 480.
    EXPECT_EQ(params.position, 1.5);
    ExpectDropFrame(drop.before, drop.dst, drop.a, drop.b, 480);
}

TEST(DropBounce, NegativePositionThroughRenderDropLeavesA) {
    Drop drop({4, 6, 0, 0});
    TransParams params = MakeParams(1, -0.5);
    segue::RenderDrop(drop.dst.get(), drop.a.get(), drop.b.get(), &params);
    EXPECT_EQ(params.position, -0.5);
    ExpectDropFrame(drop.before, drop.dst, drop.a, drop.b, 0);
}

TEST(DropBounce, EachCallEasesTheRecordAgain) {
    Drop drop({2, 4, 0, 0});
    // The eased position replaces the input, so a second call takes 0.25 as its share and gets
    // 6.25 * 0.0625 = 0.390625. A caller must set the position anew before every frame.
    TransParams params = MakeParams(1, 0.2);
    segue::RenderDropBounce(drop.dst.get(), drop.a.get(), drop.b.get(), &params);
    EXPECT_EQ(params.position, 0.25);
    segue::RenderDropBounce(drop.dst.get(), drop.a.get(), drop.b.get(), &params);
    EXPECT_EQ(params.position, 0.390625);
}

TEST(DropBounce, BrokenTimingLeavesA) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double duration, position;
    };
    // These end as NaN, as an infinity or outside the int32_t range, and all must draw A. Even a
    // huge positive position does: 5 * 1e10 rows give depth 0, unlike the modest overshoot of 1.5,
    // which gives the full drop.
    const Case cases[] = {{1, nan}, {nan, 0.5}, {0, 0}, {0, 1}, {1, inf}, {1, -inf}, {1e-300, 1e300}, {1, 1e10}};
    for (const Case& c : cases) {
        Drop drop({3, 5, 0, 0});
        TransParams params = MakeParams(c.duration, c.position);
        segue::RenderDrop(drop.dst.get(), drop.a.get(), drop.b.get(), &params);
        SCOPED_TRACE(std::to_string(c.duration) + " " + std::to_string(c.position));
        ExpectDropFrame(drop.before, drop.dst, drop.a, drop.b, 0);
    }
}

TEST(DropBounce, EveryCallSendsTheDepthBeforeClamping) {
    segue_test::InChildProcess([] {
        segue_test::TraceDirectory dir;
        // The trace directory has to be in place before the first render sends a message, and the
        // child process keeps messages of other tests out of the log.
        dir.Install();
        auto render = [](const Geometry& g, double duration, double position, bool eased) {
            Drop drop(g);
            TransParams params = MakeParams(duration, position);
            (eased ? segue::RenderDropBounce : segue::RenderDrop)(drop.dst.get(), drop.a.get(), drop.b.get(),
                                                                  &params);
            EXPECT_EQ(drop.dst.DamagedGuard(), "");
        };
        render({2, 480, 0, 0}, 1, 0, true);
        render({2, 480, 0, 0}, 1, 1.5, true);
        render({2, 480, 0, 0}, 1, -0.25, false);
        render({2, 480, 0, 0}, 1, std::nan(""), false);
        render({0, 4, 0, 0}, 1, 1, true);
        render({4, 0, 0, 0}, 1, 1, true);
        // The logged depth is rounded but not clamped. The -119 fits adding a half and truncating
        // towards zero: -120 + 0.5 = -119.5. NaN appears as the lowest int32_t. Pictures with no
        // width or no height still send their message.
        const std::vector<std::string> expected = {
            "pos = 0, height = 480\r\n",   "pos = 720, height = 480\r\n", "pos = -119, height = 480\r\n",
            "pos = -2147483648, height = 480\r\n", "pos = 4, height = 4\r\n", "pos = 0, height = 0\r\n",
        };
        std::vector<std::string> texts;
        for (const segue_test::TraceCall& call : dir.ReadLog().calls) texts.push_back(call.text);
        EXPECT_EQ(texts, expected);
    });
}

}  // namespace
