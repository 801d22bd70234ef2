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

}  // namespace wave_sine
}  // namespace segue

#endif
