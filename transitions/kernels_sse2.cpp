// SSE2 row kernels. Built with SSE2 (the x86 baseline); see kernels.h.
#include <emmintrin.h>

#include "transitions/kernels.h"

namespace segue {

namespace {

// x / 255 for 0 <= x <= 65025, truncating: (x * 0x8081) >> 23, exact over
// that range (checked exhaustively by the tests).
inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

inline uint8_t Blend1(uint8_t a, uint8_t b, int32_t wa, int32_t wb) {
    const int32_t v = a * wa / 255 + b * wb / 255;
    return static_cast<uint8_t>(v < 255 ? v : 255);
}

inline uint8_t Weighted1(uint8_t a, uint8_t b, int32_t w) {
    return static_cast<uint8_t>((w * a + (255 - w) * b) / 255);
}

inline void WeightedBlock(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i vw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight));
    const __m128i wlo = _mm_unpacklo_epi8(vw, zero);
    const __m128i whi = _mm_unpackhi_epi8(vw, zero);
    // w * a + (255 - w) * b is at most 65025, so 16-bit lanes hold it.
    const __m128i lo = Div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wlo),
                                            _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), _mm_sub_epi16(full, wlo))));
    const __m128i hi = Div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), whi),
                                            _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), _mm_sub_epi16(full, whi))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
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
    for (; i < n; ++i) dst[i] = Blend1(a[i], b[i], wa, wb);
}

void SelectRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_and_si128(m, va), _mm_andnot_si128(m, vb)));
    }
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] & mask[i]) | (b[i] & ~mask[i]));
}

void WeightedBlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        WeightedBlock(dst + i, a + i, b + i, weight + i);
    }
    // The wave's runs are short, so rather than finish sample by sample, the
    // last vector is placed to end at n: samples it covers again get the
    // same values, since dst never overlaps a, b or weight.
    if (i < n && n >= 16) {
        i = n - 16;
        WeightedBlock(dst + i, a + i, b + i, weight + i);
        return;
    }
    for (; i < n; ++i) dst[i] = Weighted1(a[i], b[i], weight[i]);
}

namespace {

// The bytes of a vector in reverse order: dwords, then the words in each,
// then the bytes in each word.
inline __m128i Reverse16(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

}  // namespace

void ReverseRow_sse2(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n < 16) {
        ReverseRow_c(dst, src, n);
        return;
    }
    // The last vector is placed to end at n, as in the blends.
    for (int32_t i = 0;; i += 16) {
        if (i > n - 16) i = n - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16 - i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Reverse16(v));
        if (i == n - 16) return;
    }
}

void EvenBytes_sse2(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n < 17) {
        EvenBytes_c(dst, src, n);
        return;
    }
    const __m128i low = _mm_set1_epi16(0x00FF);
    int32_t i = 0;
    // Sixteen results from 32 bytes, src[2 i .. 2 i + 31], while that stays
    // within src[0 .. 2 n - 2].
    for (; i + 16 < n; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_packus_epi16(_mm_and_si128(lo, low), _mm_and_si128(hi, low)));
    }
    // The last sixteen from the 32 bytes ending at src[2 n - 2], where they
    // are the odd ones.
    const uint8_t* end = src + 2 * n - 33;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
}

}  // namespace segue
