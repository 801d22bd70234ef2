// AVX2 row kernels. Built with -mavx2 and only called on CPUs that have it; see kernels.h.
#include <immintrin.h>

#include "transitions/kernels.h"

namespace segue {

namespace {

// x / 255 for 0 <= x <= 65025, truncating: (x * 0x8081) >> 23, exact over
// that range (checked exhaustively by the tests).
inline __m256i Div255(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

inline uint8_t Blend1(uint8_t a, uint8_t b, int32_t wa, int32_t wb) {
    const int32_t v = a * wa / 255 + b * wb / 255;
    return static_cast<uint8_t>(v < 255 ? v : 255);
}

inline uint8_t Weighted1(uint8_t a, uint8_t b, int32_t w) {
    return static_cast<uint8_t>((w * a + (255 - w) * b) / 255);
}

inline void WeightedBlock(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i vw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight));
    const __m256i wlo = _mm256_unpacklo_epi8(vw, zero);
    const __m256i whi = _mm256_unpackhi_epi8(vw, zero);
    // w * a + (255 - w) * b is at most 65025, so 16-bit lanes hold it.
    const __m256i lo = Div255(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), wlo),
                                            _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), _mm256_sub_epi16(full, wlo))));
    const __m256i hi = Div255(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), whi),
                                            _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), _mm256_sub_epi16(full, whi))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_packus_epi16(lo, hi));
}

}  // namespace

void BlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i vwa = _mm256_set1_epi16(static_cast<short>(wa));
    const __m256i vwb = _mm256_set1_epi16(static_cast<short>(wb));
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i lo = _mm256_add_epi16(Div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), vwa)),
                                         Div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), vwb)));
        const __m256i hi = _mm256_add_epi16(Div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), vwa)),
                                         Div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), vwb)));
        // The sums are at most 510; the signed-to-unsigned pack limits them
        // to 255.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    for (; i < n; ++i) dst[i] = Blend1(a[i], b[i], wa, wb);
}

void SelectRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_and_si256(m, va), _mm256_andnot_si256(m, vb)));
    }
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] & mask[i]) | (b[i] & ~mask[i]));
}

void WeightedBlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        WeightedBlock(dst + i, a + i, b + i, weight + i);
    }
    // The wave's runs are short, so rather than finish sample by sample, the
    // last vector is placed to end at n: samples it covers again get the
    // same values, since dst never overlaps a, b or weight.
    if (i < n && n >= 32) {
        i = n - 32;
        WeightedBlock(dst + i, a + i, b + i, weight + i);
        return;
    }
    for (; i < n; ++i) dst[i] = Weighted1(a[i], b[i], weight[i]);
}

}  // namespace segue
