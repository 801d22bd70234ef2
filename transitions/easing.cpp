// Easing curves. Every operation is one double operation in the order
// written: the renderers round the results to whole rows and thresholds, and
// another order could move such a number by one.
#include "transitions/easing.h"

#include <cmath>

#include "transitions/sample_math.h"

namespace segue {

double EaseSmooth(double t, double d) {
    const double a = ((3.0 * d) * t) * t;
    const double b = ((2.0 * t) * t) * t;
    return (a - b) / (d * d);
}

double EaseSine(double t, double d) {
    const double w = 2.0 * kPi;
    const double a = (w * t) / d;
    return t - (std::sin(a) * d) / w;
}

double EaseBounce(double t, double d) {
    const double t1 = (d + d) / 5.0;
    const double t2 = (d * 4.0) / 5.0;
    if (t <= t1) return ((6.25 * t) * t) / d;
    if (t <= t2) {
        const double u = t - t1;
        return (d - u * 1.25) + ((u * u) / d) * 3.125;
    }
    if (t < d - 0.01) {
        const double v = t - t2;
        return (d - v * 0.625) + ((v * v) / d) * 3.125;
    }
    // The last 0.01 of the host's unit, and NaN, which fails every test.
    return t;
}

}  // namespace segue
