// The random lines' byte-mask select and row copy, AVX2. Built with -mavx2
// and only called on CPUs that have it; see random_line_kernels.h.
#include <immintrin.h>

#include <cstdint>

#include "transitions/random_line_kernels.h"

namespace segue {

namespace {

inline __m256i Select(const uint8_t* a, const uint8_t* b, const uint8_t* mask) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask));
    return _mm256_or_si256(_mm256_and_si256(m, va), _mm256_andnot_si256(m, vb));
}

// Bytes before dst's first 32-byte boundary, at most n.
inline int32_t Head(const uint8_t* dst, int32_t n) {
    const int32_t head = static_cast<int32_t>((32 - reinterpret_cast<uintptr_t>(dst) % 32) % 32);
    return head < n ? head : n;
}

}  // namespace

void SelectRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Select(a + i, b + i, mask + i));
    if (i < n) SelectRow_c(dst + i, a + i, b + i, mask + i, n - i);
}

void SelectRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    int32_t i = Head(dst, n);
    SelectRow_c(dst, a, b, mask, i);
    for (; i + 32 <= n; i += 32) _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), Select(a + i, b + i, mask + i));
    if (i < n) SelectRow_c(dst + i, a + i, b + i, mask + i, n - i);
}

void CopyRowStream_avx2(uint8_t* dst, const uint8_t* src, int32_t n) {
    int32_t i = Head(dst, n);
    CopyRow_c(dst, src, i);
    for (; i + 32 <= n; i += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    if (i < n) CopyRow_c(dst + i, src + i, n - i);
}

}  // namespace segue
