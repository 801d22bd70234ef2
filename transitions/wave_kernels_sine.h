// The vector sine of the wave's weight kernels and the bound on how far the
// weights it gives can stray from those of std::sin.
//
// The weight is RoundToInt(v) = trunc(fl(v + 0.5)) limited to 0 .. 255, with
// v = fl(fl(fl(1 - s) * slope) * w) and s = std::sin(x). The kernels compute
// w, x and v with the same IEEE operations in the same order, so only s can
// differ: s' from the polynomial below.
//
// The sine, for |x| < 2^19 (WaveWeightsFastDomain):
//  - n = nearest(x / pi), |n| < 2^18, so n * kPiHi (33 significant bits) is
//    exact and x - n * kPiHi is exact (Sterbenz). With kPiLo the remainder
//    r = x - n * pi is off by less than 2e-16 (one rounding of |r| < 1.6,
//    plus some 1e-20 from the tail and the constants). n may be one off the
//    true nearest where x / pi is a half up to rounding, so
//    |r| <= pi/2 + 2^19 * 2^-52 < 1.5708.
//  - sin r by its Taylor series up to r^11. The terms fall and alternate for
//    |r| < 1.5708, so the rest is below 1.5708^13 / 13! < 5.70e-8. Rounding
//    the coefficients and the evaluation (Horner, |r^3 P| < 0.65) add less
//    than 2e-15, and the error in r another 2e-16.
//  - std::sin is within 2.2e-16 of the true sine.
// So |s - s'| < 5.70e-8 + 3e-15 < 5.8e-8.
//
// With fused multiply-adds (the FMA kernel) the same steps round fewer
// times. n = nearest(fl(x * kOneOverPi + kShifter)) is the nearest whole
// number to x * kOneOverPi itself, within 2^19 * 2^-53 of x / pi, so it is
// again at most one off at a half and the bound on |r| stands. x - n * kPiHi
// is exact either way; subtracting n * kPiLo fused rounds once instead of
// twice. Each Horner step and the final r + (r z) P round once instead of
// twice, on the same quantities, so the evaluation's share stays below
// 2e-15 and the whole bound, 5.8e-8, holds for both kernels.
//
// The rest, with M = |slope| * w (the kernels use the call's largest w):
// |1 - s| <= 2, so every intermediate of v is below 2M(1 + 2^-52), and the
// three roundings of v move it by less than 3 * 2^-53 * 2M < 7e-16 M each
// way: |v - v'| < M * 5.8e-8 + M * 1.4e-15 < M * 6e-8. Adding 0.5 rounds once more
// on each side; with M <= 1024 (also required by the domain) that is below
// 2.3e-13 each, so |t - t'| < M * 6e-8 + 1e-12 = NearBoundary(M) for
// t = fl(v + 0.5). fl(. + 0.5) and trunc are monotone, so wherever t' is at
// least NearBoundary(M) from every whole number, t lies on the same side of
// each and truncates to the same integer (and values below 1 or above 256
// land on the same limit). The other lanes are recomputed with std::sin.
//
// The single-precision first pass (the AVX2 and FMA kernels, eight lanes a
// step) takes the steps below in float, u = 2^-24, on d2 < 2^24,
// X = |phase| + |k| * wMax < 4096 and |k|, |slope| < 1e30 (FloatDomain in
// wave_kernels_avx2_weights.h, within the double domain). Against the
// exact reals w = sqrt(d2), x = phase - k w, v = (1 - sin x) slope w,
// t = v + 0.5:
//  - slope rounded to float, and phase and k divided by pi in double and
//    rounded to float (phaseTurns, kTurns): relative error u, or 1.0001 u
//    for the two quotients (an underflow adds at most 2^-149, covered by
//    the constant term below). d2, dx * dx and the differences that step d2
//    along a row are whole numbers below 2^24, exact; w_f = fl(sqrt d2) is
//    within u w.
//  - y_f = fl(phaseTurns - fl(kTurns w_f)), the argument in half turns:
//    |y_f - x / pi| <= (1.0001 u |phase| + 3.0002 u |k| w + 1.0001 u X) / pi
//    < 4.01 u X / pi.
//  - n = nearest(y_f), |n| < 1305, and y_f - n is exact (Sterbenz where
//    n is not 0) and at most 1/2. fl(pi) is within 2.8e-8 of pi relatively,
//    so r = fl((y_f - n) fl(pi)) is within 1.5708 (2.8e-8 + u) < 2.4 u of
//    (y_f - n) pi, |r| < 1.5709, and r is within 2.4 u + 4.01 u X of
//    x - n pi, where sin x = (-1)^n sin(x - n pi).
//  - The Taylor series to r^11 leaves 1.5709^13 / 13! < 5.73e-8. In float,
//    |r^3| * sum |T_i| z^i < 0.731. Each term of r^3 P carries at most 16
//    roundings relative to itself (its coefficient, z and its powers, the
//    Horner steps, r z and the product; fused steps fewer), below 11.7 u in
//    all, and the final sum one more: under 16 u together.
//  So |s_f - sin x| < 5.73e-8 + 16 u + 2.4 u + 4.01 u X < 1.21e-6 + 2.4e-7 X.
//  - v_f = fl(fl(fl(1 - s_f) slope_f) w_f): five relative errors of u (three
//    roundings, slope_f, w_f) on |1 - s_f| slope w <= 2.0001 M, and
//    |s_f - sin x| M: |v_f - v| < 10.01 u M + M (1.21e-6 + 2.4e-7 X).
//  - t_f = fl(v_f + 0.5) adds u (2.01 M + 0.5).
//  |t_f - t| < M (1.93e-6 + 2.4e-7 X) + 3e-8.
// The double reference's own t_d (std::sin within 2.2e-16, w, k w, x and the
// four roundings of v and t each within 2^-53 of their operands) is within
// M (4e-16 X + 2e-15) + 1e-15 of t. Both fit in NearBoundaryFloat(M, X) =
// M (2e-6 + 2.5e-7 X) + 1e-7. off = t_f - nearest(t_f) is exact (Sterbenz
// for |t_f| >= 0.5, t_f itself below), so where |off| is at least that, t_f
// and t_d truncate alike as above; groups of eight with any lane nearer are
// redone in double precision.
//
// Only constants and a function of internal linkage here: this header is
// included by units built with -mavx2, whose inline functions the linker
// could otherwise pick for callers on any CPU.
#ifndef SEGUE_TRANSITIONS_WAVE_KERNELS_SINE_H
#define SEGUE_TRANSITIONS_WAVE_KERNELS_SINE_H

namespace segue {
namespace wave_sine {

// Round-to-nearest through the 2^52 * 1.5 shift; the low bits of the
// shifted value hold the integer.
constexpr double kShifter = 6755399441055744.0;
constexpr double kOneOverPi = 3.18309886183790671538e-01;
constexpr double kPiHi = 3.14159265346825122834e+00;  // 33 bits: n * kPiHi is exact for n < 2^20
constexpr double kPiLo = 1.21542010130123844986e-10;  // pi - kPiHi

// Taylor coefficients of (sin r - r) / r^3 in r^2.
constexpr double kT3 = -1.0 / 6.0;
constexpr double kT5 = 1.0 / 120.0;
constexpr double kT7 = -1.0 / 5040.0;
constexpr double kT9 = 1.0 / 362880.0;
constexpr double kT11 = -1.0 / 39916800.0;

// How near a whole number fl(v + 0.5) may come before the lane is
// recomputed, for M = |slope| * w of the farthest pixel of the call.
static inline double NearBoundary(double m) { return m * 6e-8 + 1e-12; }

// The float pass's constants.
constexpr float kFPi = 3.14159265f;
constexpr float kFT3 = static_cast<float>(kT3);
constexpr float kFT5 = static_cast<float>(kT5);
constexpr float kFT7 = static_cast<float>(kT7);
constexpr float kFT9 = static_cast<float>(kT9);
constexpr float kFT11 = static_cast<float>(kT11);

// The float pass's bound, for M = |slope| * wMax and X = |phase| + |k| wMax.
static inline double NearBoundaryFloat(double m, double x) { return m * (2e-6 + 2.5e-7 * x) + 1e-7; }

}  // namespace wave_sine
}  // namespace segue

#endif
