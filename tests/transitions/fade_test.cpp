/*
 * Checks the fade at three levels: the pair of weights computed from duration and position, the
 * rule that blends one sample, and a whole frame rendered through the loaded plug-in. The expected
 * samples build on the weights: each source is multiplied by its weight and divided by 255 in
 * integers, then the two quotients are added and capped at 255. The frame test also compares the
 * row padding with a copy of the destination taken before rendering.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/plugin_loader.h"
#include "support/test_frames.h"
#include "transitions/fade.h"
#include "transitions/renderers.h"

namespace {

using segue_test::Geometry;
using segue_test::MakeParams;
using segue_test::TestFrame;

TEST(FadeWeights, FollowThePositionLinearlyAndRoundApart) {
    struct Case {
        double duration, position;
        int32_t a, b;
    };
    // Each weight is rounded by itself, so a pair can add up to 256: at 15 of 30 both are 127.5
    // and become 128, while at 1 of 4 191.25 and 63.75 become 191 and 64.
    const Case cases[] = {
        {2, 0, 255, 0}, {2, 2, 0, 255}, {30, 15, 128, 128}, {2, 1, 128, 128},
        {3, 1, 170, 85}, {4, 1, 191, 64}, {1, 0.25, 191, 64},
    };
    for (const Case& c : cases) {
        const segue::FadeWeights w = segue::ComputeFadeWeights(c.duration, c.position);
        EXPECT_EQ(w.a, c.a) << c.duration << " " << c.position;
        EXPECT_EQ(w.b, c.b) << c.duration << " " << c.position;
    }
}

TEST(FadeWeights, OutOfRangeTimingStaysWithinByteWeights) {
    // Only the range is checked here, since these timings have no meaningful share of the
    // transition.
    for (double position : {-5.0, 7.0, 1e300, -1e300, std::nan("")}) {
        for (double duration : {1.0, 0.0, -1.0}) {
            const segue::FadeWeights w = segue::ComputeFadeWeights(duration, position);
            EXPECT_GE(w.a, 0);
            EXPECT_LE(w.a, 255);
            EXPECT_GE(w.b, 0);
            EXPECT_LE(w.b, 255);
        }
    }
}

// One sample of every plane, rendered by RenderFade.
uint8_t FadeOneSample(uint8_t a, uint8_t b, double duration, double position) {
    // A 1x1 frame has one sample in each plane, and both chroma samples must equal luma, so the
    // returned luma value stands for all three.
    std::mt19937 rng(1);
    TestFrame fa({1, 1, 0, 0}, a, rng), fb({1, 1, 0, 0}, b, rng), dst({1, 1, 0, 0}, rng);
    TransParams params = MakeParams(duration, position);
    segue::RenderFade(dst.get(), fa.get(), fb.get(), &params);
    EXPECT_EQ(dst.U(0, 0), dst.Y(0, 0));
    EXPECT_EQ(dst.V(0, 0), dst.Y(0, 0));
    return dst.Y(0, 0);
}

TEST(Fade, SampleRuleTruncatesEachQuotientThenSaturates) {
    struct Case {
        double duration, position;
        uint8_t a, b, expected;
    };
    // At 1 of 3 the weights are 170 and 85, so two samples of 100 give 66 + 33 = 99, one less than
    // the input. At 15 of 30 two samples of 255 give 128 + 128 = 256, which the cap brings to 255.
    const Case cases[] = {
        {30, 15, 255, 255, 255}, {30, 15, 255, 0, 128}, {30, 15, 0, 255, 128}, {2, 1, 100, 200, 150},
        {3, 1, 100, 100, 99},    {3, 1, 1, 1, 0},       {3, 1, 255, 255, 255}, {2, 0, 17, 230, 17},
        {2, 2, 17, 230, 230},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FadeOneSample(c.a, c.b, c.duration, c.position), c.expected)
            << c.duration << " " << c.position << " " << int(c.a) << " " << int(c.b);
}

class FadeFrameTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so Render does not use a table
    // that failed to load.
    void SetUp() override { ASSERT_TRUE(plugin.loaded()) << plugin.error(); }
    void Render(TestFrame& dst, const TestFrame& a, const TestFrame& b, TransParams& params) {
        plugin.getTransInfo(0)->render(dst.get(), a.get(), b.get(), &params);
    }
    segue_test::LoadedPlugin plugin;
    std::mt19937 rng{20261222};
};

TEST_F(FadeFrameTest, WritesOnlyThePictureAndItsChromaArea) {
    // Odd sizes round up for chroma: 5x3 luma has 3x2 chroma, leaving 4 padding bytes per luma row
    // and 2 per chroma row.
    const Geometry g{5, 3, 9, 5};
    const TestFrame a(g, rng), b(g, rng);
    TestFrame dst(g, rng);
    const TestFrame before(dst);
    TransParams params = MakeParams(3, 1);
    Render(dst, a, b, params);

    for (int32_t y = 0; y < g.height; ++y) {
        for (int32_t x = 0; x < g.pitchY; ++x) {
            if (x < 5) {
                EXPECT_EQ(dst.Y(y, x), std::min(255, a.Y(y, x) * 170 / 255 + b.Y(y, x) * 85 / 255));
            } else {
                EXPECT_EQ(dst.Y(y, x), before.Y(y, x)) << "luma padding " << y << "," << x;
            }
        }
    }
    for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < g.pitchUV; ++c) {
            if (c < 3) {
                EXPECT_EQ(dst.U(r, c), std::min(255, a.U(r, c) * 170 / 255 + b.U(r, c) * 85 / 255));
                EXPECT_EQ(dst.V(r, c), std::min(255, a.V(r, c) * 170 / 255 + b.V(r, c) * 85 / 255));
            } else {
                EXPECT_EQ(dst.U(r, c), before.U(r, c)) << "chroma padding " << r << "," << c;
                EXPECT_EQ(dst.V(r, c), before.V(r, c)) << "chroma padding " << r << "," << c;
            }
        }
    }
    // The loops above stop at the pitch and the last row; this covers writes beyond them.
    EXPECT_EQ(dst.DamagedGuard(), "");
}

}  // namespace
