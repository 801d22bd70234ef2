// The cross-fade's row kernel, AVX2. Built with -mavx2 and only called on
// CPUs that have it; see kernels.h.
#include <immintrin.h>

#include "transitions/kernels.h"

namespace segue {

namespace {

// x / 255 for 0 <= x <= 65025, truncating: (x * 0x8081) >> 23, exact over
// that range (the kernel tests try every product of two samples).
inline __m256i Div255(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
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
    if (i < n) BlendRow_c(dst + i, a + i, b + i, n - i, wa, wb);
}

}  // namespace segue
