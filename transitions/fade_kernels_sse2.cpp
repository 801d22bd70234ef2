// The cross-fade's row kernel, SSE2 (the x86 baseline); see kernels.h.
#include <emmintrin.h>

#include "transitions/kernels.h"

namespace segue {

namespace {

// x / 255 for 0 <= x <= 65025, truncating: (x * 0x8081) >> 23, exact over
// that range (the kernel tests try every product of two samples).
inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

}  // namespace

void BlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i vwa = _mm_set1_epi16(static_cast<short>(wa));
    const __m128i vwb = _mm_set1_epi16(static_cast<short>(wb));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_add_epi16(Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), vwa)),
                                         Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), vwb)));
        const __m128i hi = _mm_add_epi16(Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), vwa)),
                                         Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), vwb)));
        // The sums are at most 510; the signed-to-unsigned pack limits them
        // to 255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
    if (i < n) BlendRow_c(dst + i, a + i, b + i, n - i, wa, wb);
}

}  // namespace segue
