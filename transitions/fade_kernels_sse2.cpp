// The cross-fade's row kernels, SSE2 (the x86 baseline); see fade_kernels.h.
#include <emmintrin.h>

#include <cstdint>

#include "transitions/fade_kernels.h"

namespace segue {

namespace {

// s * w / 255 for every sample s, truncating, as one high multiply by
// M = ceil(w * 65536 / 255): s * M / 65536 exceeds s * w / 255 by less than
// 255 / 65536 < 1 / 255, too little to reach the next whole number from a
// quotient whose fraction is at most 254 / 255. M fits 16 bits for w < 255;
// w = 255 takes the sample itself (M 0, `whole` all ones). The kernel tests
// try every sample pair at every weight pair.
struct Term {
    __m128i m, whole;
    explicit Term(int32_t w)
        : m(_mm_set1_epi16(static_cast<short>(w >= 255 ? 0 : (w * 65536 + 254) / 255))),
          whole(_mm_set1_epi8(static_cast<char>(w >= 255 ? 0xFF : 0))) {}
    // Even bytes as 16-bit lanes; odd ones from their lanes' high bytes, as
    // floor(floor(s * 256 * M / 65536) / 256) = floor(s * M / 65536).
    // Only a weight of 255 needs `whole`; kWhole false leaves it out.
    template <bool kWhole>
    __m128i Of(__m128i v) const {
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i even = _mm_mulhi_epu16(_mm_and_si128(v, low), m);
        const __m128i odd = _mm_andnot_si128(low, _mm_mulhi_epu16(_mm_andnot_si128(low, v), m));
        const __m128i q = _mm_or_si128(even, odd);
        return kWhole ? _mm_or_si128(q, _mm_and_si128(v, whole)) : q;
    }
};

// The two quotients added with unsigned saturation: min(255, sum).
template <bool kWhole>
inline __m128i Blend(const uint8_t* a, const uint8_t* b, const Term& ta, const Term& tb) {
    return _mm_adds_epu8(ta.Of<kWhole>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                         tb.Of<kWhole>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
}

template <bool kWhole, bool kStream>
int32_t BlendVectors(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t i, int32_t n, const Term& ta,
                     const Term& tb) {
    for (; i + 16 <= n; i += 16) {
        const __m128i v = Blend<kWhole>(a + i, b + i, ta, tb);
        if (kStream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), v);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
        }
    }
    return i;
}

// Samples i .. up to n in whole vectors; returns where the vectors stop.
template <bool kStream>
int32_t BlendVectors(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t i, int32_t n, int32_t wa,
                     int32_t wb) {
    const Term ta(wa), tb(wb);
    if (wa < 255 && wb < 255) return BlendVectors<false, kStream>(dst, a, b, i, n, ta, tb);
    return BlendVectors<true, kStream>(dst, a, b, i, n, ta, tb);
}

}  // namespace

void BlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    const int32_t i = BlendVectors<false>(dst, a, b, 0, n, wa, wb);
    if (i < n) BlendRow_c(dst + i, a + i, b + i, n - i, wa, wb);
}

void BlendRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    int32_t i = static_cast<int32_t>((16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16);
    if (i > n) i = n;
    BlendRow_c(dst, a, b, i, wa, wb);
    i = BlendVectors<true>(dst, a, b, i, n, wa, wb);
    if (i < n) BlendRow_c(dst + i, a + i, b + i, n - i, wa, wb);
}

}  // namespace segue
