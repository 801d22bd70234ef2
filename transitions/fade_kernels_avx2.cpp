// The cross-fade's row kernels, AVX2. Built with -mavx2 and only called on
// CPUs that have it; see fade_kernels.h.
#include <immintrin.h>

#include <cstdint>

#include "transitions/fade_kernels.h"

namespace segue {

namespace {

// The SSE2 kernels' arithmetic (fade_kernels_sse2.cpp) on 32 samples.
struct Term {
    __m256i m, whole;
    explicit Term(int32_t w)
        : m(_mm256_set1_epi16(static_cast<short>(w >= 255 ? 0 : (w * 65536 + 254) / 255))),
          whole(_mm256_set1_epi8(static_cast<char>(w >= 255 ? 0xFF : 0))) {}
    template <bool kWhole>
    __m256i Of(__m256i v) const {
        const __m256i low = _mm256_set1_epi16(0x00FF);
        const __m256i even = _mm256_mulhi_epu16(_mm256_and_si256(v, low), m);
        const __m256i odd = _mm256_andnot_si256(low, _mm256_mulhi_epu16(_mm256_andnot_si256(low, v), m));
        const __m256i q = _mm256_or_si256(even, odd);
        return kWhole ? _mm256_or_si256(q, _mm256_and_si256(v, whole)) : q;
    }
};

template <bool kWhole>
inline __m256i Blend(const uint8_t* a, const uint8_t* b, const Term& ta, const Term& tb) {
    return _mm256_adds_epu8(ta.Of<kWhole>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
                            tb.Of<kWhole>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))));
}

template <bool kWhole, bool kStream>
int32_t BlendVectors(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t i, int32_t n, const Term& ta,
                     const Term& tb) {
    for (; i + 32 <= n; i += 32) {
        const __m256i v = Blend<kWhole>(a + i, b + i, ta, tb);
        if (kStream) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), v);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
        }
    }
    return i;
}

// Samples i .. up to n in whole vectors; returns where the vectors stop.
// Only a weight of 255 needs `whole`; the usual weights leave it out.
template <bool kStream>
int32_t BlendVectors(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t i, int32_t n, int32_t wa,
                     int32_t wb) {
    const Term ta(wa), tb(wb);
    if (wa < 255 && wb < 255) return BlendVectors<false, kStream>(dst, a, b, i, n, ta, tb);
    return BlendVectors<true, kStream>(dst, a, b, i, n, ta, tb);
}

}  // namespace

void BlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    const int32_t i = BlendVectors<false>(dst, a, b, 0, n, wa, wb);
    if (i < n) BlendRow_c(dst + i, a + i, b + i, n - i, wa, wb);
}

void BlendRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    int32_t i = static_cast<int32_t>((32 - reinterpret_cast<uintptr_t>(dst) % 32) % 32);
    if (i > n) i = n;
    BlendRow_c(dst, a, b, i, wa, wb);
    i = BlendVectors<true>(dst, a, b, i, n, wa, wb);
    if (i < n) BlendRow_c(dst + i, a + i, b + i, n - i, wa, wb);
}

}  // namespace segue
