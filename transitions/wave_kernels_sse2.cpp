// The wave's kernels, SSE2 (the x86 baseline); see wave_kernels.h.
#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transitions/wave_kernels.h"
#include "transitions/wave_kernels_sine.h"

namespace segue {

namespace {

// x / 255 for 0 <= x <= 65025, truncating: (x * 0x8081) >> 23, exact over
// that range (the kernel tests try every product of two samples).
inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

inline __m128i WeightedBlock(const uint8_t* a, const uint8_t* b, const uint8_t* weight) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i vw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight));
    const __m128i wlo = _mm_unpacklo_epi8(vw, zero);
    const __m128i whi = _mm_unpackhi_epi8(vw, zero);
    // w * a + (255 - w) * b is at most 65025, so 16-bit lanes hold it.
    const __m128i lo = Div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wlo),
                                            _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), _mm_sub_epi16(full, wlo))));
    const __m128i hi = Div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), whi),
                                            _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), _mm_sub_epi16(full, whi))));
    return _mm_packus_epi16(lo, hi);
}

inline void StoreWeighted(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), WeightedBlock(a, b, weight));
}

}  // namespace

void WeightedBlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    if (n < 16) {
        WeightedBlendRow_c(dst, a, b, weight, n);
        return;
    }
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) StoreWeighted(dst + i, a + i, b + i, weight + i);
    // The wave's runs are short, so rather than finish sample by sample, the
    // last vector is placed to end at n: samples it covers again get the
    // same values, since dst never overlaps a, b or weight.
    if (i < n) StoreWeighted(dst + n - 16, a + n - 16, b + n - 16, weight + n - 16);
}

void WeightedBlendRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    if (n < 16) {
        WeightedBlendRow_c(dst, a, b, weight, n);
        return;
    }
    int32_t i = static_cast<int32_t>((16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16);
    if (i > 0) StoreWeighted(dst, a, b, weight);
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), WeightedBlock(a + i, b + i, weight + i));
    if (i < n) StoreWeighted(dst + n - 16, a + n - 16, b + n - 16, weight + n - 16);
}

namespace {

// The bytes of a vector in reverse order: dwords, then the words in each,
// then the bytes in each word.
inline __m128i Reverse16(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

}  // namespace

void ReverseRow_sse2(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n < 16) {
        ReverseRow_c(dst, src, n);
        return;
    }
    // The last vector is placed to end at n, as in the blends.
    for (int32_t i = 0;; i += 16) {
        if (i > n - 16) i = n - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16 - i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Reverse16(v));
        if (i == n - 16) return;
    }
}

void EvenBytes_sse2(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n < 17) {
        EvenBytes_c(dst, src, n);
        return;
    }
    const __m128i low = _mm_set1_epi16(0x00FF);
    int32_t i = 0;
    // Sixteen results from 32 bytes, src[2 i .. 2 i + 31], while that stays
    // within src[0 .. 2 n - 2].
    for (; i + 16 < n; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_packus_epi16(_mm_and_si128(lo, low), _mm_and_si128(hi, low)));
    }
    // The last sixteen from the 32 bytes ending at src[2 n - 2], where they
    // are the odd ones.
    const uint8_t* end = src + 2 * n - 33;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
}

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

// The weights with a vectorised sine, four pixels a step as two groups of two
// lanes. The error bound that decides which lanes are recomputed with
// std::sin is derived in wave_kernels_sine.h.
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

}  // namespace

void WaveWeights_sse2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    // The farthest pixel of the call, whichever end it is.
    const int32_t dxLast = dx0 - n + 1;
    const int32_t dxFar = std::abs(dx0) > std::abs(dxLast) ? std::abs(dx0) : std::abs(dxLast);
    if (n <= 0 || !WaveWeightsFastDomain(dxFar, dy2, shape)) {
        WaveWeights_c(weight, n, dx0, dy2, shape);
        return;
    }
    const double wMax = std::sqrt(static_cast<double>(dxFar) * dxFar + static_cast<double>(dy2));
    const __m128d phase = Set(shape.phase), k = Set(shape.k), slope = Set(shape.slope), vdy2 = Set(dy2);
    const __m128d threshold = Set(wave_sine::NearBoundary(std::fabs(shape.slope) * wMax));
    const __m128d step = Set(4.0);
    __m128d dxLo = _mm_set_pd(dx0 - 1.0, dx0);
    __m128d dxHi = _mm_sub_pd(dxLo, Set(2.0));
    for (int32_t i = 0; i < n; i += 4) {
        const Lanes lo = Weights2(dxLo, phase, k, slope, vdy2, threshold);
        const Lanes hi = Weights2(dxHi, phase, k, slope, vdy2, threshold);
        dxLo = _mm_sub_pd(dxLo, step);
        dxHi = _mm_sub_pd(dxHi, step);
        // Signed saturation to 16 bits, then unsigned to 8: RoundToInt's
        // value limited to 0 .. 255.
        const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(lo.weight, hi.weight), _mm_setzero_si128());
        const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        const int32_t count = n - i < 4 ? n - i : 4;
        if (count == 4) {
            std::memcpy(weight + i, &bytes, 4);
        } else {
            // Lanes past the end are computed for pixels of no interest and
            // dropped.
            for (int32_t lane = 0; lane < count; ++lane) weight[i + lane] = static_cast<uint8_t>(bytes >> (8 * lane));
        }
        int near = lo.near | (hi.near << 2);
        near &= (1 << count) - 1;
        while (near != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(near));
            near &= near - 1;
            WaveWeights_c(weight + i + lane, 1, dx0 - i - lane, dy2, shape);
        }
    }
}

}  // namespace segue
