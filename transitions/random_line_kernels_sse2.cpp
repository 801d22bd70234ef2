// The random lines' byte-mask select, SSE2 (the x86 baseline); see kernels.h.
#include <emmintrin.h>

#include "transitions/kernels.h"

namespace segue {

void SelectRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_and_si128(m, va), _mm_andnot_si128(m, vb)));
    }
    if (i < n) SelectRow_c(dst + i, a + i, b + i, mask + i, n - i);
}

}  // namespace segue
