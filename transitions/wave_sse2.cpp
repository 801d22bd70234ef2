// The wave's weights with a vectorised sine, SSE2 (two lanes).
//
// The weight is RoundToInt(((1 - sin(phase - k * w)) * slope) * w), limited
// to 0 .. 255, and must equal what std::sin gives. Everything but the sine
// is the same IEEE operation in the same order in every lane, so only the
// sine can differ. The sine below (Cody-Waite reduction by pi/2 with a
// 33-bit first constant, then fdlibm's polynomials) is within about 5e-16 of
// the true sine over the domain that WaveWeightsFastDomain admits, and
// std::sin within about 1.1e-16; we allow 1e-13 for the two together. With
// |slope * w| <= 1024 (also admitted by the domain) the value before
// rounding then differs from the reference's by less than 1024 * 1e-13 plus
// a few roundings of values below 2048, under 3e-12 in all. Wherever the
// value plus 0.5 lies within kNearBoundary = 1e-9 of a whole number, the
// one place where rounding could go the other way, that lane is recomputed
// with std::sin by the C kernel.
#include <emmintrin.h>

#include "transitions/kernels.h"

namespace segue {

namespace {

constexpr double kNearBoundary = 1e-8;

// Round-to-nearest through the 2^52 * 1.5 shift; the low 32 bits of the
// shifted value hold the integer.
constexpr double kShifter = 6755399441055744.0;
constexpr double kOneOverPi = 3.18309886183790671538e-01;
constexpr double kPiHi = 3.14159265346825122834e+00;  // 33 bits: n * kPiHi is exact for n < 2^20
constexpr double kPiLo = 1.21542010130123844986e-10;  // pi - kPiHi

// Taylor coefficients of sin r / r - 1 in r^2, up to r^17. For |r| <= pi/2
// the terms fall and alternate, so the omitted rest is below the first
// omitted term, (pi/2)^19 / 19! < 4.5e-14; rounding the coefficients and
// evaluating add less than 2e-14.
constexpr double kT3 = -1.0 / 6.0;
constexpr double kT5 = 1.0 / 120.0;
constexpr double kT7 = -1.0 / 5040.0;
constexpr double kT9 = 1.0 / 362880.0;
constexpr double kT11 = -1.0 / 39916800.0;
constexpr double kT13 = 1.0 / 6227020800.0;
constexpr double kT15 = -1.0 / 1307674368000.0;
constexpr double kT17 = 1.0 / 355687428096000.0;

inline __m128d Set(double v) { return _mm_set1_pd(v); }

// sin x = (-1)^n sin(x - n pi), n the nearest whole number to x / pi.
inline __m128d Sin(__m128d x) {
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, Set(kOneOverPi)), Set(kShifter));
    const __m128d n = _mm_sub_pd(shifted, Set(kShifter));
    // x - n * kPiHi is exact (Sterbenz); the tail leaves an error near 1e-20
    // and the last subtraction one rounding.
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(n, Set(kPiHi))), _mm_mul_pd(n, Set(kPiLo)));
    const __m128d z = _mm_mul_pd(r, r);
    const __m128d z2 = _mm_mul_pd(z, z);
    const __m128d z4 = _mm_mul_pd(z2, z2);
    // Estrin's scheme: a shorter chain of dependent operations than Horner's.
    const __m128d p01 = _mm_add_pd(Set(kT3), _mm_mul_pd(z, Set(kT5)));
    const __m128d p23 = _mm_add_pd(Set(kT7), _mm_mul_pd(z, Set(kT9)));
    const __m128d p45 = _mm_add_pd(Set(kT11), _mm_mul_pd(z, Set(kT13)));
    const __m128d p67 = _mm_add_pd(Set(kT15), _mm_mul_pd(z, Set(kT17)));
    const __m128d q03 = _mm_add_pd(p01, _mm_mul_pd(z2, p23));
    const __m128d q47 = _mm_add_pd(p45, _mm_mul_pd(z2, p67));
    const __m128d p = _mm_add_pd(q03, _mm_mul_pd(z4, q47));
    const __m128d sinr = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), p));
    // Odd n flips the sign: bit 0 of n moved to the sign bit.
    const __m128d sign = _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(shifted), 63));
    return _mm_xor_pd(sinr, sign);
}

}  // namespace

void WaveWeights_sse2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    if (!WaveWeightsFastDomain(dx0, dy2, shape)) {
        WaveWeights_c(weight, n, dx0, dy2, shape);
        return;
    }
    const __m128d phase = Set(shape.phase), k = Set(shape.k), slope = Set(shape.slope), vdy2 = Set(dy2);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128d dx = _mm_set_pd(dx0 - 1.0, dx0);
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        // Whole numbers below 2^53: d2 is exact, and so is its square root's
        // correctly rounded value.
        const __m128d w = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), vdy2));
        const __m128d s = Sin(_mm_sub_pd(phase, _mm_mul_pd(k, w)));
        const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(Set(1.0), s), slope), w), Set(0.5));
        // Beyond -0.5 and 256.5 the limits decide, whatever the last bits.
        const __m128d tb = _mm_min_pd(_mm_max_pd(t, Set(-0.5)), Set(256.5));
        const __m128d nearest = _mm_sub_pd(_mm_add_pd(tb, Set(kShifter)), Set(kShifter));
        const int near = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(tb, nearest), absMask), Set(kNearBoundary)));
        // Truncation of a value limited to 0 .. 255.5 is the weight limited
        // to 0 .. 255.
        const __m128i a = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(tb, _mm_setzero_pd()), Set(255.5)));
        weight[i] = static_cast<uint8_t>(_mm_cvtsi128_si32(a));
        weight[i + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 4)));
        if (near != 0) {
            for (int lane = 0; lane < 2; ++lane)
                if (near & (1 << lane)) WaveWeights_c(weight + i + lane, 1, dx0 - i - lane, dy2, shape);
        }
        dx = _mm_sub_pd(dx, Set(2.0));
    }
    if (i < n) WaveWeights_c(weight + i, n - i, dx0 - i, dy2, shape);
}

}  // namespace segue
