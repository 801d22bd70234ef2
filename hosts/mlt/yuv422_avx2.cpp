// The conversions' rows, AVX2: 32 pixels at a time. Built with -mavx2 and
// only called on CPUs that have it; each gives the bytes of the SSE2 and
// scalar loops in yuv422.cpp, which finish the rows.
#include "hosts/mlt/yuv422_rows.h"

#include <immintrin.h>

namespace segue_mlt {

int Yuv422To420pPairAvx2(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                         uint8_t* v, int width) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 2 * x));
        const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 2 * x + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 2 * x));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 2 * x + 32));
        // packus works within each 128-bit lane: 0xD8 puts the quarters back
        // in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(yTop + x),
                            _mm256_permute4x64_epi64(
                                _mm256_packus_epi16(_mm256_and_si256(t0, low), _mm256_and_si256(t1, low)), 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(yBottom + x),
                            _mm256_permute4x64_epi64(
                                _mm256_packus_epi16(_mm256_and_si256(b0, low), _mm256_and_si256(b1, low)), 0xD8));
        // (top + bottom + 1) >> 1 for every byte; the chroma bytes kept, as
        // U V pairs in order.
        const __m256i uv = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_srli_epi16(_mm256_avg_epu8(t0, b0), 8),
                                _mm256_srli_epi16(_mm256_avg_epu8(t1, b1), 8)),
            0xD8);
        const __m256i split = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_and_si256(uv, low), _mm256_srli_epi16(uv, 8)), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(split));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(split, 1));
    }
    return x;
}

int Yuv420pTo422RowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* packed, int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
        // Lane 0 pixels 0..15, lane 1 pixels 16..31, for luma and chroma.
        const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(us, vs), _mm_unpacklo_epi8(us, vs));
        // Pixels 0..7 and 16..23, then 8..15 and 24..31.
        const __m256i low = _mm256_unpacklo_epi8(luma, uv);
        const __m256i high = _mm256_unpackhi_epi8(luma, uv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + 2 * x), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + 2 * x + 32),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    return x;
}

}  // namespace segue_mlt
