// The wave's kernels, AVX2. Built with -mavx2 and only called on CPUs that
// have it; see wave_kernels.h.
#include <immintrin.h>

#include <cstdint>

#include "transitions/wave_kernels.h"

namespace segue {

namespace {

// x / 255 for 0 <= x <= 65025, truncating: (x * 0x8081) >> 23, exact over
// that range (the kernel tests try every product of two samples).
inline __m256i Div255(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// w * a + (255 - w) * b as one multiply-add per pair: the weights (w,
// 255 - w) as unsigned bytes against the samples less 128 as signed ones.
// That gives the sum less 128 * 255, between -32640 and 32385, so neither the
// products nor their sum saturate; adding 32640 back leaves 0 .. 65025 in
// the unsigned reading of the 16-bit lane.
inline __m256i WeightedBlock(const uint8_t* a, const uint8_t* b, const uint8_t* weight) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i offset = _mm256_set1_epi16(128 * 255);
    const __m256i va = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), bias);
    const __m256i vb = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), bias);
    const __m256i vw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight));
    const __m256i vwb = _mm256_sub_epi8(_mm256_set1_epi8(static_cast<char>(0xFF)), vw);
    const __m256i lo = _mm256_add_epi16(
        _mm256_maddubs_epi16(_mm256_unpacklo_epi8(vw, vwb), _mm256_unpacklo_epi8(va, vb)), offset);
    const __m256i hi = _mm256_add_epi16(
        _mm256_maddubs_epi16(_mm256_unpackhi_epi8(vw, vwb), _mm256_unpackhi_epi8(va, vb)), offset);
    return _mm256_packus_epi16(Div255(lo), Div255(hi));
}

inline void StoreWeighted(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), WeightedBlock(a, b, weight));
}

}  // namespace

void WeightedBlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    if (n < 32) {
        WeightedBlendRow_c(dst, a, b, weight, n);
        return;
    }
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) StoreWeighted(dst + i, a + i, b + i, weight + i);
    // The last vector is placed to end at n, as in the SSE2 version.
    if (i < n) StoreWeighted(dst + n - 32, a + n - 32, b + n - 32, weight + n - 32);
}

void WeightedBlendRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    if (n < 32) {
        WeightedBlendRow_sse2(dst, a, b, weight, n);
        return;
    }
    int32_t i = static_cast<int32_t>((32 - reinterpret_cast<uintptr_t>(dst) % 32) % 32);
    if (i > 0) StoreWeighted(dst, a, b, weight);
    for (; i + 32 <= n; i += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), WeightedBlock(a + i, b + i, weight + i));
    if (i < n) StoreWeighted(dst + n - 32, a + n - 32, b + n - 32, weight + n - 32);
}

void ReverseRow_avx2(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n < 32) {
        ReverseRow_sse2(dst, src, n);
        return;
    }
    // Bytes reversed within each 128-bit lane, then the lanes swapped.
    const __m256i order = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // The last vector is placed to end at n, as in the blends.
    for (int32_t i = 0;; i += 32) {
        if (i > n - 32) i = n - 32;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + n - 32 - i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, order), _MM_SHUFFLE(1, 0, 3, 2)));
        if (i == n - 32) return;
    }
}

void EvenBytes_avx2(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n < 33) {
        EvenBytes_sse2(dst, src, n);
        return;
    }
    const __m256i low = _mm256_set1_epi16(0x00FF);
    int32_t i = 0;
    // 32 results from 64 bytes, src[2 i .. 2 i + 63], while that stays
    // within src[0 .. 2 n - 2]; the pack works per lane, so the middle
    // quarters are swapped back.
    for (; i + 32 < n; i += 32) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i + 32));
        const __m256i packed = _mm256_packus_epi16(_mm256_and_si256(lo, low), _mm256_and_si256(hi, low));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    // The last 32 from the 64 bytes ending at src[2 n - 2], where they are
    // the odd ones.
    const uint8_t* end = src + 2 * n - 65;
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end + 32));
    const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32), _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
}

}  // namespace segue

// The weights, with the sine's products and sums each rounded; the FMA
// level (wave_kernels_fma.cpp) fuses them.
namespace segue {
namespace {

inline __m256d SinMulAdd(__m256d a, __m256d b, __m256d c) { return _mm256_add_pd(_mm256_mul_pd(a, b), c); }
inline __m256d SinNegMulAdd(__m256d a, __m256d b, __m256d c) { return _mm256_sub_pd(c, _mm256_mul_pd(a, b)); }
inline __m256 SinMulAddF(__m256 a, __m256 b, __m256 c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }

}  // namespace
}  // namespace segue

#define SEGUE_WAVE_WEIGHTS WaveWeights_avx2
#include "transitions/wave_kernels_avx2_weights.h"
