// The body of the AVX2 wave weight kernels (eight pixels a step, as two
// groups of four lanes), included by wave_kernels_avx2.cpp and
// wave_kernels_fma.cpp. The including unit defines SEGUE_WAVE_WEIGHTS, the
// kernel's name, and
// SinMulAdd(a, b, c) = a * b + c and SinNegMulAdd(a, b, c) = c - a * b,
// which are used inside the approximate sine only: the arithmetic of w, x
// and v stays the scalar formula's own operations. The error bound that
// decides which lanes are recomputed with std::sin is derived in
// wave_kernels_sine.h, for both forms.
//
// No include guard: each unit includes it once. Everything but the kernel
// has internal linkage.
#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "transitions/kernels.h"
#include "transitions/wave_kernels_sine.h"

namespace segue {

namespace {

inline __m256d Set(double v) { return _mm256_set1_pd(v); }

// sin x = (-1)^n sin(x - n pi), n the nearest whole number to x / pi; the
// sine of the remainder from its Taylor series up to r^11.
inline __m256d Sin(__m256d x) {
    const __m256d shifted = SinMulAdd(x, Set(wave_sine::kOneOverPi), Set(wave_sine::kShifter));
    const __m256d n = _mm256_sub_pd(shifted, Set(wave_sine::kShifter));
    const __m256d r = SinNegMulAdd(n, Set(wave_sine::kPiLo), SinNegMulAdd(n, Set(wave_sine::kPiHi), x));
    const __m256d z = _mm256_mul_pd(r, r);
    __m256d p = SinMulAdd(z, Set(wave_sine::kT11), Set(wave_sine::kT9));
    p = SinMulAdd(z, p, Set(wave_sine::kT7));
    p = SinMulAdd(z, p, Set(wave_sine::kT5));
    p = SinMulAdd(z, p, Set(wave_sine::kT3));
    const __m256d sinr = SinMulAdd(_mm256_mul_pd(r, z), p, r);
    // Odd n flips the sign: bit 0 of n moved to the sign bit.
    const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63));
    return _mm256_xor_pd(sinr, sign);
}

struct Lanes {
    __m128i weight;  // truncated values, before the limits 0 .. 255
    int near;        // lanes too near a rounding boundary
};

// Four pixels at horizontal distances dx.
inline Lanes Weights4(__m256d dx, __m256d phase, __m256d k, __m256d slope, __m256d dy2, __m256d threshold) {
    // Whole numbers below 2^53: d2 is exact, and so is its square root's
    // correctly rounded value.
    const __m256d w = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
    const __m256d s = Sin(_mm256_sub_pd(phase, _mm256_mul_pd(k, w)));
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(Set(1.0), s), slope), w), Set(0.5));
    const __m256d off = _mm256_sub_pd(t, _mm256_round_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const int near = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(off, absMask), threshold, _CMP_LT_OQ));
    // |t| <= 2049 within the domain, so truncation is exact and the packs
    // below cannot wrap.
    return {_mm256_cvttpd_epi32(t), near};
}

}  // namespace

void SEGUE_WAVE_WEIGHTS(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    // The farthest pixel of the call, whichever end it is.
    const int32_t dxLast = dx0 - n + 1;
    const int32_t dxFar = std::abs(dx0) > std::abs(dxLast) ? std::abs(dx0) : std::abs(dxLast);
    if (n <= 0 || !WaveWeightsFastDomain(dxFar, dy2, shape)) {
        WaveWeights_c(weight, n, dx0, dy2, shape);
        return;
    }
    const double wMax = std::sqrt(static_cast<double>(dxFar) * dxFar + static_cast<double>(dy2));
    const __m256d phase = Set(shape.phase), k = Set(shape.k), slope = Set(shape.slope), vdy2 = Set(dy2);
    const __m256d threshold = Set(wave_sine::NearBoundary(std::fabs(shape.slope) * wMax));
    const __m256d step = Set(8.0);
    __m256d dxLo = _mm256_set_pd(dx0 - 3.0, dx0 - 2.0, dx0 - 1.0, dx0);
    __m256d dxHi = _mm256_sub_pd(dxLo, Set(4.0));
    for (int32_t i = 0; i < n; i += 8) {
        const Lanes lo = Weights4(dxLo, phase, k, slope, vdy2, threshold);
        const Lanes hi = Weights4(dxHi, phase, k, slope, vdy2, threshold);
        dxLo = _mm256_sub_pd(dxLo, step);
        dxHi = _mm256_sub_pd(dxHi, step);
        // Signed saturation to 16 bits, then unsigned to 8: RoundToInt's
        // value limited to 0 .. 255.
        const __m128i words = _mm_packs_epi32(lo.weight, hi.weight);
        const __m128i bytes = _mm_packus_epi16(words, words);
        const int32_t count = n - i < 8 ? n - i : 8;
        if (count == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(weight + i), bytes);
        } else {
            // Lanes past the end are computed for pixels of no interest and
            // dropped.
            uint8_t last[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(last), bytes);
            std::memcpy(weight + i, last, static_cast<std::size_t>(count));
        }
        int near = lo.near | (hi.near << 4);
        near &= (1 << count) - 1;
        while (near != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(near));
            near &= near - 1;
            WaveWeights_c(weight + i + lane, 1, dx0 - i - lane, dy2, shape);
        }
    }
}

}  // namespace segue
