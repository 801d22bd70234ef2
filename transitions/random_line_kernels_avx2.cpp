// The random lines' byte-mask select, AVX2. Built with -mavx2 and only called
// on CPUs that have it; see kernels.h.
#include <immintrin.h>

#include "transitions/kernels.h"

namespace segue {

void SelectRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_and_si256(m, va), _mm256_andnot_si256(m, vb)));
    }
    if (i < n) SelectRow_c(dst + i, a + i, b + i, mask + i, n - i);
}

}  // namespace segue
