// The body of the AVX2 wave weight kernels (a single-precision pass, eight
// lanes a vector, with groups near a rounding boundary redone in double
// precision as two vectors of four lanes; outside the float pass's domain,
// the double groups in the walk of wave_weights_walk.h), included by
// wave_kernels_avx2.cpp and wave_kernels_fma.cpp. The including unit
// defines SEGUE_WAVE_WEIGHTS, the kernel's name, and
// SinMulAdd(a, b, c) = a * b + c and SinNegMulAdd(a, b, c) = c - a * b,
// with the float form SinMulAddF, which are used inside the approximate sine
// only: the arithmetic of w, x and v stays the scalar formula's own
// operations in double precision. The error bound that decides which lanes
// are recomputed with std::sin is derived in wave_kernels_sine.h, for both
// forms.
//
// No include guard: each unit includes it once. Everything but the kernel
// has internal linkage.
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "transitions/wave_kernels.h"
#include "transitions/wave_kernels_sine.h"
#include "transitions/wave_weights_walk.h"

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


// Eight pixels in double precision as two vectors of four lanes, as the walk
// of wave_weights_walk.h takes them: the kernel outside the float pass's
// domain, and the float pass's groups near a rounding boundary.
struct DoubleGroup {
    static constexpr int32_t kLanes = 8;
    __m256d phase, k, slope, dy2, threshold;
    DoubleGroup(const WaveShape& shape, const WeightsCall& call)
        : phase(Set(shape.phase)), k(Set(shape.k)), slope(Set(shape.slope)), dy2(Set(call.dy2)),
          threshold(Set(call.threshold)) {}
    uint32_t operator()(uint8_t* bytes, int32_t dx) const {
        const __m256d dxLo = _mm256_set_pd(dx - 3.0, dx - 2.0, dx - 1.0, dx);
        const Lanes lo = Weights4(dxLo, phase, k, slope, dy2, threshold);
        const Lanes hi = Weights4(_mm256_sub_pd(dxLo, Set(4.0)), phase, k, slope, dy2, threshold);
        // Signed saturation to 16 bits, then unsigned to 8: RoundToInt's
        // value limited to 0 .. 255.
        const __m128i words = _mm_packs_epi32(lo.weight, hi.weight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(words, words));
        return static_cast<uint32_t>(lo.near | (hi.near << 4));
    }
};

inline __m256 SetF(float v) { return _mm256_set1_ps(v); }

// The float pass, in half turns: y = x / pi = phaseTurns - kTurns * w with
// the constants divided by pi beforehand, so that n = nearest(y) needs no
// multiply and the remainder is one exact subtraction; r = (y - n) * pi.
// The series is that of wave_kernels_sine.h.
struct FloatShape {
    __m256 phaseTurns, kTurns, slope, dy2, threshold;
};

struct LanesF {
    __m256i weight;  // truncated values, before the limits 0 .. 255
    int near;        // lanes too near a rounding boundary
};

// Eight pixels at squared distances d2, in float.
inline LanesF Weights8F(__m256 d2, const FloatShape& f) {
    const __m256 w = _mm256_sqrt_ps(d2);
    const __m256 y = _mm256_sub_ps(f.phaseTurns, _mm256_mul_ps(f.kTurns, w));
    const __m256i n = _mm256_cvtps_epi32(y);
    const __m256 r = _mm256_mul_ps(_mm256_sub_ps(y, _mm256_cvtepi32_ps(n)), SetF(wave_sine::kFPi));
    const __m256 z = _mm256_mul_ps(r, r);
    __m256 p = SinMulAddF(z, SetF(wave_sine::kFT11), SetF(wave_sine::kFT9));
    p = SinMulAddF(z, p, SetF(wave_sine::kFT7));
    p = SinMulAddF(z, p, SetF(wave_sine::kFT5));
    p = SinMulAddF(z, p, SetF(wave_sine::kFT3));
    // Odd n flips the sign: bit 0 of n moved to the sign bit.
    const __m256 s = _mm256_xor_ps(SinMulAddF(_mm256_mul_ps(r, z), p, r), _mm256_castsi256_ps(_mm256_slli_epi32(n, 31)));
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(SetF(1.0f), s), f.slope), w), SetF(0.5f));
    const __m256 off = _mm256_sub_ps(t, _mm256_round_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const int near = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(off, absMask), f.threshold, _CMP_LT_OQ));
    return {_mm256_cvttps_epi32(t), near};
}

// Sixteen weights of two vectors as bytes: saturating packs, as in
// DoubleGroup; the 16-bit pack works per 128-bit lane, so the quarters are
// put back in order.
inline __m128i PackedWeights(const LanesF& lo, const LanesF& hi) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo.weight, hi.weight), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Where the float pass's bound holds: squared distances exact in float, and
// X = |phase| + |k| wMax below 4096. The double domain is checked first, so
// every constant is finite and |slope| wMax <= 1024; the limit on |k| and
// |slope| keeps them finite in float when wMax is small.
inline bool FloatDomain(double d2Far, double wMax, const WaveShape& shape) {
    if (!(d2Far < 16777216.0)) return false;
    if (!(std::fabs(shape.k) < 1e30 && std::fabs(shape.slope) < 1e30)) return false;
    return std::fabs(shape.phase) + std::fabs(shape.k) * wMax < 4096.0;
}

}  // namespace

void SEGUE_WAVE_WEIGHTS(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    WeightsCall call;
    if (!BeginWaveWeights(call, weight, n, dx0, dy2, shape)) return;
    const DoubleGroup d(shape, call);
    if (!FloatDomain(call.d2Far, call.wMax, shape)) {
        WaveWeightGroups(d, weight, n, dx0, dy2, shape);
        return;
    }
    const double m = std::fabs(shape.slope) * call.wMax;
    const double x = std::fabs(shape.phase) + std::fabs(shape.k) * call.wMax;
    // Rounded up into float, so that the test is no looser than the bound.
    const float threshold = static_cast<float>(wave_sine::NearBoundaryFloat(m, x) * 1.001);
    const FloatShape f{SetF(static_cast<float>(shape.phase * wave_sine::kOneOverPi)),
                       SetF(static_cast<float>(shape.k * wave_sine::kOneOverPi)),
                       SetF(static_cast<float>(shape.slope)), SetF(static_cast<float>(dy2)), SetF(threshold)};
    // Sixteen weights from dx = dx0 - at, into out[0 .. count - 1]: the main
    // loop's step, written out there; groups of eight with a lane near a
    // rounding boundary are redone in double precision.
    const auto step = [&](__m256 d2Lo, __m256 d2Hi, int32_t at, uint8_t* out, int32_t count) {
        const LanesF lo = Weights8F(d2Lo, f);
        const LanesF hi = Weights8F(d2Hi, f);
        const __m128i bytes = PackedWeights(lo, hi);
        if (count == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        } else {
            uint8_t part[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(part), bytes);
            std::memcpy(out, part, static_cast<std::size_t>(count));
        }
        const int near = (lo.near | (hi.near << 8)) & ((1 << count) - 1);
        if ((near & 0xFF) != 0) WriteWeightGroup(d, out, count < 8 ? count : 8, dx0 - at, dy2, shape);
        if ((near >> 8) != 0) WriteWeightGroup(d, out + 8, count - 8, dx0 - at - 8, dy2, shape);
    };
    const auto squares = [&](int32_t at, int lane) {
        const __m256 dx = _mm256_sub_ps(SetF(static_cast<float>(dx0 - at - lane)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
        return _mm256_add_ps(_mm256_mul_ps(dx, dx), f.dy2);
    };
    // The squared distances move on by subtraction: (dx - 16)^2 = dx^2 -
    // (32 dx - 256), whole numbers below 2^24 and so exact.
    __m256 d2Lo = squares(0, 0);
    __m256 d2Hi = squares(0, 8);
    const __m256 dxLo = _mm256_sub_ps(SetF(static_cast<float>(dx0)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    __m256 stepLo = _mm256_sub_ps(_mm256_mul_ps(dxLo, SetF(32.0f)), SetF(256.0f));
    __m256 stepHi = _mm256_sub_ps(stepLo, SetF(256.0f));
    int32_t i = 0;
    for (; i <= n - 16; i += 16) {
        const LanesF lo = Weights8F(d2Lo, f);
        const LanesF hi = Weights8F(d2Hi, f);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(weight + i), PackedWeights(lo, hi));
        if (lo.near != 0) WriteWeightGroup(d, weight + i, 8, dx0 - i, dy2, shape);
        if (hi.near != 0) WriteWeightGroup(d, weight + i + 8, 8, dx0 - i - 8, dy2, shape);
        d2Lo = _mm256_sub_ps(d2Lo, stepLo);
        d2Hi = _mm256_sub_ps(d2Hi, stepHi);
        stepLo = _mm256_sub_ps(stepLo, SetF(512.0f));
        stepHi = _mm256_sub_ps(stepHi, SetF(512.0f));
    }
    // The rest as one more step: ending at n where the call has sixteen (the
    // weights it repeats come out the same), else with the lanes past n
    // dropped.
    if (i < n) {
        const int32_t at = n >= 16 ? n - 16 : 0;
        step(squares(at, 0), squares(at, 8), at, weight + at, n - at);
    }
}

}  // namespace segue
