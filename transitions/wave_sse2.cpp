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

constexpr double kNearBoundary = 1e-9;

// Round-to-nearest through the 2^52 * 1.5 shift; the low 32 bits of the
// shifted value hold the integer.
constexpr double kShifter = 6755399441055744.0;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPiOver2Hi = 1.57079632673412561417e+00;  // 33 bits: n * kPiOver2Hi is exact for n < 2^20
constexpr double kPiOver2Lo = 6.07710050650619224932e-11;  // pi/2 - kPiOver2Hi

constexpr double kS1 = -1.66666666666666324348e-01;
constexpr double kS2 = 8.33333333332248946124e-03;
constexpr double kS3 = -1.98412698298579493134e-04;
constexpr double kS4 = 2.75573137070700676789e-06;
constexpr double kS5 = -2.50507602534068634195e-08;
constexpr double kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02;
constexpr double kC2 = -1.38888888888741095749e-03;
constexpr double kC3 = 2.48015872894767294178e-05;
constexpr double kC4 = -2.75573143513906633035e-07;
constexpr double kC5 = 2.08757232129817482790e-09;
constexpr double kC6 = -1.13596475577881948265e-11;

inline __m128d Set(double v) { return _mm_set1_pd(v); }

inline __m128d Sin(__m128d x) {
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, Set(kTwoOverPi)), Set(kShifter));
    const __m128d n = _mm_sub_pd(shifted, Set(kShifter));
    // x - n * kPiOver2Hi is exact (Sterbenz), the tail adds about 1e-20.
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(n, Set(kPiOver2Hi))), _mm_mul_pd(n, Set(kPiOver2Lo)));
    const __m128d z = _mm_mul_pd(r, r);

    __m128d ps = _mm_add_pd(Set(kS5), _mm_mul_pd(z, Set(kS6)));
    ps = _mm_add_pd(Set(kS4), _mm_mul_pd(z, ps));
    ps = _mm_add_pd(Set(kS3), _mm_mul_pd(z, ps));
    ps = _mm_add_pd(Set(kS2), _mm_mul_pd(z, ps));
    ps = _mm_add_pd(Set(kS1), _mm_mul_pd(z, ps));
    const __m128d sinr = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(z, r), ps));

    __m128d pc = _mm_add_pd(Set(kC5), _mm_mul_pd(z, Set(kC6)));
    pc = _mm_add_pd(Set(kC4), _mm_mul_pd(z, pc));
    pc = _mm_add_pd(Set(kC3), _mm_mul_pd(z, pc));
    pc = _mm_add_pd(Set(kC2), _mm_mul_pd(z, pc));
    pc = _mm_add_pd(Set(kC1), _mm_mul_pd(z, pc));
    const __m128d cosr = _mm_add_pd(_mm_sub_pd(Set(1.0), _mm_mul_pd(Set(0.5), z)), _mm_mul_pd(_mm_mul_pd(z, z), pc));

    // Quadrant n mod 4: sin, cos, -sin, -cos.
    const __m128i q = _mm_castpd_si128(shifted);
    const __m128i odd = _mm_shuffle_epi32(_mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(1)), _mm_set1_epi32(1)),
                                          _MM_SHUFFLE(2, 2, 0, 0));
    const __m128d sign = _mm_castsi128_pd(_mm_slli_epi64(_mm_and_si128(q, _mm_set1_epi32(2)), 62));
    const __m128d pick = _mm_castsi128_pd(odd);
    return _mm_xor_pd(_mm_or_pd(_mm_and_pd(pick, cosr), _mm_andnot_pd(pick, sinr)), sign);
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
