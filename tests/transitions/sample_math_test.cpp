/*
 * Pins RoundToInt with a table of exact results and a list of inputs that all give INT32_MIN.
 */
#include "transitions/sample_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using segue::RoundToInt;

TEST(RoundToInt, AddsOneHalfAndTruncatesTowardZero) {
    struct Case {
        double value;
        int32_t expected;
    };
    // 0.49999999999999994 gives 1 because adding 0.5 already rounds to 1.0 in double; -2.6 becomes
    // -2.1 and truncates to -2.
    const Case cases[] = {
        {0.0, 0},          {0.49999999999999994, 1}, {0.5, 1},          {1.49, 1},
        {127.5, 128},      {254.6, 255},              {-0.7, 0},         {-1.5, -1},
        {-0.5, 0},         {-2.6, -2},                {2147483646.5, 2147483647},
        {2147483647.4, 2147483647},                   {-2147483648.4, -2147483647},
        {-2147483648.5, -2147483648},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.value), c.expected) << c.value;
}

TEST(RoundToInt, UnrepresentableValuesGiveInt32Min) {
    const double inf = std::numeric_limits<double>::infinity();
    // The finite neighbours just miss: 2147483647.5 + 0.5 is 2147483648, one above INT32_MAX.
    for (double value : {std::nan(""), inf, -inf, 2147483647.5, 1e300, -2147483649.5, -1e300})
        EXPECT_EQ(RoundToInt(value), INT32_MIN) << value;
}

}  // namespace
