// The wave's weights with a vectorised sine, AVX2 (four lanes). Built with -mavx2 and only called on CPUs that have it.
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
#include <immintrin.h>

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

inline __m256d Set(double v) { return _mm256_set1_pd(v); }

// sin x = (-1)^n sin(x - n pi), n the nearest whole number to x / pi.
inline __m256d Sin(__m256d x) {
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, Set(kOneOverPi)), Set(kShifter));
    const __m256d n = _mm256_sub_pd(shifted, Set(kShifter));
    // x - n * kPiHi is exact (Sterbenz); the tail leaves an error near 1e-20
    // and the last subtraction one rounding.
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(n, Set(kPiHi))), _mm256_mul_pd(n, Set(kPiLo)));
    const __m256d z = _mm256_mul_pd(r, r);
    const __m256d z2 = _mm256_mul_pd(z, z);
    const __m256d z4 = _mm256_mul_pd(z2, z2);
    // Estrin's scheme: a shorter chain of dependent operations than Horner's.
    const __m256d p01 = _mm256_add_pd(Set(kT3), _mm256_mul_pd(z, Set(kT5)));
    const __m256d p23 = _mm256_add_pd(Set(kT7), _mm256_mul_pd(z, Set(kT9)));
    const __m256d p45 = _mm256_add_pd(Set(kT11), _mm256_mul_pd(z, Set(kT13)));
    const __m256d p67 = _mm256_add_pd(Set(kT15), _mm256_mul_pd(z, Set(kT17)));
    const __m256d q03 = _mm256_add_pd(p01, _mm256_mul_pd(z2, p23));
    const __m256d q47 = _mm256_add_pd(p45, _mm256_mul_pd(z2, p67));
    const __m256d p = _mm256_add_pd(q03, _mm256_mul_pd(z4, q47));
    const __m256d sinr = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), p));
    // Odd n flips the sign: bit 0 of n moved to the sign bit.
    const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63));
    return _mm256_xor_pd(sinr, sign);
}

// Weights of four pixels at horizontal distances dx; returns the lanes
// whose value lies too near a rounding boundary to be trusted.
inline int Weights4(uint8_t* weight, __m256d dx, __m256d phase, __m256d k, __m256d slope, __m256d dy2) {
    // Whole numbers below 2^53: d2 is exact, and so is its square root's
    // correctly rounded value.
    const __m256d w = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
    const __m256d s = Sin(_mm256_sub_pd(phase, _mm256_mul_pd(k, w)));
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(Set(1.0), s), slope), w), Set(0.5));
    // Beyond -0.5 and 256.5 the limits decide, whatever the last bits.
    const __m256d tb = _mm256_min_pd(_mm256_max_pd(t, Set(-0.5)), Set(256.5));
    const __m256d nearest = _mm256_round_pd(tb, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const int near = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(tb, nearest), absMask), Set(kNearBoundary), _CMP_LT_OQ));
    // Truncation toward zero gives RoundToInt's 0 .. 256 here; the unsigned
    // saturating pack then limits it to 255.
    const __m128i a = _mm256_cvttpd_epi32(tb);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, a), _mm_setzero_si128());
    const int32_t packed = _mm_cvtsi128_si32(bytes);
    weight[0] = static_cast<uint8_t>(packed);
    weight[1] = static_cast<uint8_t>(packed >> 8);
    weight[2] = static_cast<uint8_t>(packed >> 16);
    weight[3] = static_cast<uint8_t>(packed >> 24);
    return near;
}

}  // namespace

void WaveWeights_avx2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    if (!WaveWeightsFastDomain(dx0, dy2, shape)) {
        WaveWeights_c(weight, n, dx0, dy2, shape);
        return;
    }
    const __m256d phase = Set(shape.phase), k = Set(shape.k), slope = Set(shape.slope), vdy2 = Set(dy2);
    __m256d dx = _mm256_set_pd(dx0 - 3.0, dx0 - 2.0, dx0 - 1.0, dx0);
    int32_t i = 0;
    // Two independent groups per step keep more work in flight than one
    // long chain of dependent operations.
    for (; i + 8 <= n; i += 8) {
        const int near0 = Weights4(weight + i, dx, phase, k, slope, vdy2);
        const int near1 = Weights4(weight + i + 4, _mm256_sub_pd(dx, Set(4.0)), phase, k, slope, vdy2);
        const int near = near0 | (near1 << 4);
        if (near != 0) {
            for (int lane = 0; lane < 8; ++lane)
                if (near & (1 << lane)) WaveWeights_c(weight + i + lane, 1, dx0 - i - lane, dy2, shape);
        }
        dx = _mm256_sub_pd(dx, Set(8.0));
    }
    for (; i + 4 <= n; i += 4) {
        const int near = Weights4(weight + i, dx, phase, k, slope, vdy2);
        if (near != 0) {
            for (int lane = 0; lane < 4; ++lane)
                if (near & (1 << lane)) WaveWeights_c(weight + i + lane, 1, dx0 - i - lane, dy2, shape);
        }
        dx = _mm256_sub_pd(dx, Set(4.0));
    }
    // The last pixels as a group ending at n: the ones it covers again get
    // the same weights.
    if (i < n && n >= 4) {
        i = n - 4;
        const __m256d last = _mm256_sub_pd(_mm256_set_pd(dx0 - 3.0, dx0 - 2.0, dx0 - 1.0, dx0), Set(i));
        const int near = Weights4(weight + i, last, phase, k, slope, vdy2);
        for (int lane = 0; lane < 4; ++lane)
            if (near & (1 << lane)) WaveWeights_c(weight + i + lane, 1, dx0 - i - lane, dy2, shape);
        return;
    }
    if (i < n) WaveWeights_c(weight + i, n - i, dx0 - i, dy2, shape);
}

}  // namespace segue
