#include "transitions/easing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using segue::EaseBounce;
using segue::EaseSine;
using segue::EaseSmooth;

// Values at fractions of a unit duration: exact columns to within an ulp or
// two of the decimal, the sine columns to six decimals.
TEST(Easing, CurvesFollowTheirTableOfValues) {
    struct Row {
        double t, smooth, sine, twice, bounce;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0},
        {0.1, 0.028, 0.006451, 0.000124, 0.0625},
        {0.2, 0.104, 0.048635, 0.006866, 0.25},
        {0.25, 0.15625, 0.090845, 0.023259, 0.390625},
        {0.3, 0.216, 0.148635, 0.059709, 0.5625},
        {0.4, 0.352, 0.306451, 0.224178, 1},
        {0.5, 0.5, 0.5, 0.5, 0.90625},
        {0.6, 0.648, 0.693549, 0.775822, 0.875},
        {0.7, 0.784, 0.851365, 0.940291, 0.90625},
        {0.75, 0.84375, 0.909155, 0.976741, 0.9453125},
        {0.8, 0.896, 0.951365, 0.993134, 1},
        {0.85, 0.93925, 0.978759, 0.998666, 0.9765625},
        {0.9, 0.972, 0.993549, 0.999876, 0.96875},
        {0.95, 0.99275, 0.999182, 0.999998, 0.9765625},
        {1, 1, 1, 1, 1},
    };
    const double ulps = 4 * std::numeric_limits<double>::epsilon();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        EXPECT_NEAR(EaseSmooth(r.t, 1), r.smooth, ulps);
        EXPECT_NEAR(EaseSine(r.t, 1), r.sine, 5e-7);
        EXPECT_NEAR(EaseSmooth(EaseSine(r.t, 1), 1), r.twice, 5e-7);
        EXPECT_NEAR(EaseBounce(r.t, 1), r.bounce, ulps);
    }
}

TEST(Easing, ValuesScaleWithTheDuration) {
    for (double d : {0.5, 2.0, 30.0}) {
        EXPECT_DOUBLE_EQ(EaseSmooth(0.3 * d, d), 0.216 * d);
        EXPECT_NEAR(EaseSine(0.3 * d, d), 0.148635 * d, 5e-7 * d);
        EXPECT_DOUBLE_EQ(EaseBounce(0.6 * d, d), 0.875 * d);
        EXPECT_DOUBLE_EQ(EaseBounce(0.9 * d, d), 0.96875 * d);
    }
}

TEST(EaseBounce, LandingsTakeTheEarlierBranch) {
    // With d = 27.09 the branches that meet at each landing round apart. At
    // t1 = 10.836 the parabola gives 27.090000000000007, the first rebound
    // 27.09; at t2 = 21.672 the first rebound gives 27.090000000000003, the
    // second 27.09; at d - 0.01 = 27.08 the curve is t itself, the second
    // rebound 27.083761535622.
    const double d = 27.09;
    EXPECT_EQ(EaseBounce(10.836, d), 27.090000000000007);
    EXPECT_EQ(EaseBounce(21.672, d), 27.090000000000003);
    EXPECT_EQ(EaseBounce(27.08, d), 27.08);
    EXPECT_EQ(EaseBounce(d, d), d);
}

TEST(EaseBounce, EndStretchIsTheIdentity) {
    EXPECT_DOUBLE_EQ(EaseBounce(0.985, 1), 0.991328125);
    EXPECT_EQ(EaseBounce(0.99, 1), 0.99);
    EXPECT_EQ(EaseBounce(0.995, 1), 0.995);
    // Short durations: the stretch swallows the second rebound.
    EXPECT_EQ(EaseBounce(0.045, 0.05), 0.045);
}

TEST(Easing, NoCurveClampsOutsideTheDuration) {
    EXPECT_DOUBLE_EQ(EaseSmooth(2, 1), -4);
    EXPECT_DOUBLE_EQ(EaseSmooth(-1, 1), 5);
    EXPECT_NEAR(EaseSine(2, 1), 2, 1e-15);
    EXPECT_DOUBLE_EQ(EaseBounce(-0.2, 1), 0.25);
    EXPECT_EQ(EaseBounce(1.5, 1), 1.5);
}

TEST(EaseBounce, NotANumberFallsThroughToThePosition) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(EaseBounce(nan, 1)));
    EXPECT_EQ(EaseBounce(0.3, nan), 0.3);
}

}  // namespace
