// The random lines' byte-mask select and row copy, SSE2 (the x86 baseline);
// see random_line_kernels.h.
#include <emmintrin.h>

#include <cstdint>

#include "transitions/random_line_kernels.h"

namespace segue {

namespace {

inline __m128i Select(const uint8_t* a, const uint8_t* b, const uint8_t* mask) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
    return _mm_or_si128(_mm_and_si128(m, va), _mm_andnot_si128(m, vb));
}

// Bytes before dst's first 16-byte boundary, at most n.
inline int32_t Head(const uint8_t* dst, int32_t n) {
    const int32_t head = static_cast<int32_t>((16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16);
    return head < n ? head : n;
}

}  // namespace

void SelectRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Select(a + i, b + i, mask + i));
    if (i < n) SelectRow_c(dst + i, a + i, b + i, mask + i, n - i);
}

void SelectRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    int32_t i = Head(dst, n);
    SelectRow_c(dst, a, b, mask, i);
    for (; i + 16 <= n; i += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), Select(a + i, b + i, mask + i));
    if (i < n) SelectRow_c(dst + i, a + i, b + i, mask + i, n - i);
}

void CopyRowStream_sse2(uint8_t* dst, const uint8_t* src, int32_t n) {
    int32_t i = Head(dst, n);
    CopyRow_c(dst, src, i);
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    if (i < n) CopyRow_c(dst + i, src + i, n - i);
}

}  // namespace segue
