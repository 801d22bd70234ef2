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

inline __m256d Set(double v) { return _mm256_set1_pd(v); }

inline __m256d Sin(__m256d x) {
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, Set(kTwoOverPi)), Set(kShifter));
    const __m256d n = _mm256_sub_pd(shifted, Set(kShifter));
    // x - n * kPiOver2Hi is exact (Sterbenz), the tail adds about 1e-20.
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(n, Set(kPiOver2Hi))), _mm256_mul_pd(n, Set(kPiOver2Lo)));
    const __m256d z = _mm256_mul_pd(r, r);

    __m256d ps = _mm256_add_pd(Set(kS5), _mm256_mul_pd(z, Set(kS6)));
    ps = _mm256_add_pd(Set(kS4), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(Set(kS3), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(Set(kS2), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(Set(kS1), _mm256_mul_pd(z, ps));
    const __m256d sinr = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(z, r), ps));

    __m256d pc = _mm256_add_pd(Set(kC5), _mm256_mul_pd(z, Set(kC6)));
    pc = _mm256_add_pd(Set(kC4), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(Set(kC3), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(Set(kC2), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(Set(kC1), _mm256_mul_pd(z, pc));
    const __m256d cosr = _mm256_add_pd(_mm256_sub_pd(Set(1.0), _mm256_mul_pd(Set(0.5), z)), _mm256_mul_pd(_mm256_mul_pd(z, z), pc));

    // Quadrant n mod 4: sin, cos, -sin, -cos.
    const __m256i q = _mm256_castpd_si256(shifted);
    const __m256i odd = _mm256_shuffle_epi32(_mm256_cmpeq_epi32(_mm256_and_si256(q, _mm256_set1_epi32(1)), _mm256_set1_epi32(1)),
                                          _MM_SHUFFLE(2, 2, 0, 0));
    const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(q, _mm256_set1_epi32(2)), 62));
    const __m256d pick = _mm256_castsi256_pd(odd);
    return _mm256_xor_pd(_mm256_or_pd(_mm256_and_pd(pick, cosr), _mm256_andnot_pd(pick, sinr)), sign);
}

}  // namespace

void WaveWeights_avx2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    if (!WaveWeightsFastDomain(dx0, dy2, shape)) {
        WaveWeights_c(weight, n, dx0, dy2, shape);
        return;
    }
    const __m256d phase = Set(shape.phase), k = Set(shape.k), slope = Set(shape.slope), vdy2 = Set(dy2);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m256d dx = _mm256_set_pd(dx0 - 3.0, dx0 - 2.0, dx0 - 1.0, dx0);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Whole numbers below 2^53: d2 is exact, and so is its square root's
        // correctly rounded value.
        const __m256d w = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), vdy2));
        const __m256d s = Sin(_mm256_sub_pd(phase, _mm256_mul_pd(k, w)));
        const __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(Set(1.0), s), slope), w), Set(0.5));
        // Beyond -0.5 and 256.5 the limits decide, whatever the last bits.
        const __m256d tb = _mm256_min_pd(_mm256_max_pd(t, Set(-0.5)), Set(256.5));
        const __m256d nearest = _mm256_sub_pd(_mm256_add_pd(tb, Set(kShifter)), Set(kShifter));
        const int near = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(tb, nearest), absMask), Set(kNearBoundary), _CMP_LT_OQ));
        // Truncation of a value limited to 0 .. 255.5 is the weight limited
        // to 0 .. 255.
        const __m128i a = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(tb, _mm256_setzero_pd()), Set(255.5)));
        // Four weights of 0 .. 255 packed into the low bytes.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, a), _mm_setzero_si128());
        const int32_t packed = _mm_cvtsi128_si32(bytes);
        weight[i] = static_cast<uint8_t>(packed);
        weight[i + 1] = static_cast<uint8_t>(packed >> 8);
        weight[i + 2] = static_cast<uint8_t>(packed >> 16);
        weight[i + 3] = static_cast<uint8_t>(packed >> 24);
        if (near != 0) {
            for (int lane = 0; lane < 4; ++lane)
                if (near & (1 << lane)) WaveWeights_c(weight + i + lane, 1, dx0 - i - lane, dy2, shape);
        }
        dx = _mm256_sub_pd(dx, Set(4.0));
    }
    if (i < n) WaveWeights_c(weight + i, n - i, dx0 - i, dy2, shape);
}

}  // namespace segue
