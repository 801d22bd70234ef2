// The wave's kernels, SSE2 (the x86 baseline); see wave_kernels.h. The row
// kernels' body is wave_kernels_x86.h.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transitions/wave_kernels.h"
#include "transitions/wave_kernels_sine.h"
#include "transitions/wave_kernels_x86.h"
#include "transitions/wave_weights_walk.h"

namespace segue {

void WeightedBlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    WeightedBlendRowX86<Sse2, false>(dst, a, b, weight, n);
}

void WeightedBlendRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    WeightedBlendRowX86<Sse2, true>(dst, a, b, weight, n);
}

void ReverseRow_sse2(uint8_t* dst, const uint8_t* src, int32_t n) { ReverseRowX86<Sse2>(dst, src, n); }

void EvenBytes_sse2(uint8_t* dst, const uint8_t* src, int32_t n) { EvenBytesX86<Sse2>(dst, src, n); }

void Transpose16_sse2(uint8_t* dst, std::ptrdiff_t dstPitch, const uint8_t* src, std::ptrdiff_t srcPitch) {
    __m128i row[16];
    for (int i = 0; i < 16; ++i) row[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * srcPitch));
    // Interleaving row i with row i + 8 moves one bit of the row index into
    // the column index and one back; four rounds exchange all four.
    for (int round = 0; round < 4; ++round) {
        __m128i next[16];
        for (int i = 0; i < 8; ++i) {
            next[2 * i] = _mm_unpacklo_epi8(row[i], row[i + 8]);
            next[2 * i + 1] = _mm_unpackhi_epi8(row[i], row[i + 8]);
        }
        for (int i = 0; i < 16; ++i) row[i] = next[i];
    }
    for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * dstPitch), row[i]);
}

// The weights with a vectorised sine, four pixels a group as two vectors of
// two lanes, walked as wave_weights_walk.h walks every vector kernel's. The
// error bound that decides which lanes are recomputed with std::sin is
// derived in wave_kernels_sine.h.
namespace {

inline __m128d Set(double v) { return _mm_set1_pd(v); }

// sin x = (-1)^n sin(x - n pi), n the nearest whole number to x / pi; the
// sine of the remainder from its Taylor series up to r^11.
inline __m128d Sin(__m128d x) {
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, Set(wave_sine::kOneOverPi)), Set(wave_sine::kShifter));
    const __m128d n = _mm_sub_pd(shifted, Set(wave_sine::kShifter));
    const __m128d r =
        _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(n, Set(wave_sine::kPiHi))), _mm_mul_pd(n, Set(wave_sine::kPiLo)));
    const __m128d z = _mm_mul_pd(r, r);
    __m128d p = _mm_add_pd(Set(wave_sine::kT9), _mm_mul_pd(z, Set(wave_sine::kT11)));
    p = _mm_add_pd(Set(wave_sine::kT7), _mm_mul_pd(z, p));
    p = _mm_add_pd(Set(wave_sine::kT5), _mm_mul_pd(z, p));
    p = _mm_add_pd(Set(wave_sine::kT3), _mm_mul_pd(z, p));
    const __m128d sinr = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), p));
    // Odd n flips the sign: bit 0 of n moved to the sign bit.
    const __m128d sign = _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(shifted), 63));
    return _mm_xor_pd(sinr, sign);
}

struct Lanes {
    __m128i weight;  // truncated values in the low two lanes, before the limits 0 .. 255
    int near;        // lanes too near a rounding boundary
};

// Two pixels at horizontal distances dx.
inline Lanes Weights2(__m128d dx, __m128d phase, __m128d k, __m128d slope, __m128d dy2, __m128d threshold) {
    // Whole numbers below 2^53: d2 is exact, and so is its square root's
    // correctly rounded value.
    const __m128d w = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), dy2));
    const __m128d s = Sin(_mm_sub_pd(phase, _mm_mul_pd(k, w)));
    const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(Set(1.0), s), slope), w), Set(0.5));
    // |t| <= 2049 within the domain, far below 2^51 where the shift rounds.
    const __m128d nearest = _mm_sub_pd(_mm_add_pd(t, Set(wave_sine::kShifter)), Set(wave_sine::kShifter));
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const int near = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(t, nearest), absMask), threshold));
    return {_mm_cvttpd_epi32(t), near};
}

// Four pixels, as the walk of wave_weights_walk.h takes them.
struct Group4 {
    static constexpr int32_t kLanes = 4;
    __m128d phase, k, slope, dy2, threshold;
    Group4(const WaveShape& shape, const WeightsCall& call)
        : phase(Set(shape.phase)), k(Set(shape.k)), slope(Set(shape.slope)), dy2(Set(call.dy2)),
          threshold(Set(call.threshold)) {}
    uint32_t operator()(uint8_t* bytes, int32_t dx) const {
        const __m128d dxLo = _mm_set_pd(dx - 1.0, dx);
        const Lanes lo = Weights2(dxLo, phase, k, slope, dy2, threshold);
        const Lanes hi = Weights2(_mm_sub_pd(dxLo, Set(2.0)), phase, k, slope, dy2, threshold);
        // Signed saturation to 16 bits, then unsigned to 8: RoundToInt's
        // value limited to 0 .. 255.
        const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(lo.weight, hi.weight), _mm_setzero_si128());
        const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(bytes, &packed, 4);
        return static_cast<uint32_t>(lo.near | (hi.near << 2));
    }
};

}  // namespace

void WaveWeights_sse2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    WaveWeightsVector<Group4>(weight, n, dx0, dy2, shape);
}

}  // namespace segue
