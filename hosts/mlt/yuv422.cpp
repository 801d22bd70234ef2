/*
 * Converts whole images between packed 4:2:2 and three-plane 4:2:0, row by row. Each row passes
 * through up to three stages that share the column x: the AVX2 kernel where built in and
 * supported, then SSE2 blocks of 16 pixels, then a scalar loop in pairs. Each stage starts where
 * the previous one stopped, so the result doesn't depend on which stages ran. No state is kept
 * between calls except the cached CPU check.
 */
#include "hosts/mlt/yuv422.h"

#include <cstddef>

#include "hosts/mlt/yuv422_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace segue_mlt {

namespace {

// Pointers into one contiguous buffer that the caller owns. Rows have no padding, so chromaWidth
// is also the chroma stride.
struct Planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int chromaWidth;
};

// For 1920 x 1080, U starts at byte 2073600 and V at 2592000, 960 * 540 bytes later. The casts
// make the products size_t, so large images don't overflow int.
Planes PlanesOf(uint8_t* planes, int width, int height) {
    const int chromaWidth = width / 2;
    uint8_t* u = planes + static_cast<std::size_t>(width) * height;
    return {planes, u, u + static_cast<std::size_t>(chromaWidth) * (height / 2), chromaWidth};
}

#if SEGUE_MLT_AVX2
bool HasAvx2() {
    // The static is initialised once, so later rows pay only for reading it.
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

}  // namespace

void Yuv422To420p(const uint8_t* packed, uint8_t* planes, int width, int height) {
    const Planes out = PlanesOf(planes, width, height);
    const std::size_t stride = static_cast<std::size_t>(width) * 2;
    // MLT rounds the mean up in blocks of 16 pixels and down in the pixels
    // of a row beyond its last whole block.
    const int whole = width - width % 16;
    for (int pair = 0; pair < height / 2; ++pair) {
        const uint8_t* top = packed + stride * (2 * pair);
        const uint8_t* bottom = top + stride;
        uint8_t* yTop = out.y + static_cast<std::size_t>(width) * (2 * pair);
        uint8_t* yBottom = yTop + width;
        uint8_t* u = out.u + static_cast<std::size_t>(out.chromaWidth) * pair;
        uint8_t* v = out.v + static_cast<std::size_t>(out.chromaWidth) * pair;
        int x = 0;
#if SEGUE_MLT_AVX2
        // At width 1080 the kernel returns 1056, SSE2 goes on to 1072 and the scalar loop does the
        // last 8 pixels.
        if (HasAvx2()) x = Yuv422To420pPairAvx2(top, bottom, yTop, yBottom, u, v, width);
#endif
#if defined(__SSE2__)
        // Luma sits in the even bytes, the low half of each 16-bit lane. Masked values stay within
        // 255, so packus never saturates them.
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= width; x += 16) {
            const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * x));
            const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * x + 16));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * x));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * x + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x),
                             _mm_packus_epi16(_mm_and_si128(t0, low), _mm_and_si128(t1, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x),
                             _mm_packus_epi16(_mm_and_si128(b0, low), _mm_and_si128(b1, low)));
            // (top + bottom + 1) >> 1 for every byte; the chroma bytes kept.
            const __m128i uv = _mm_packus_epi16(_mm_srli_epi16(_mm_avg_epu8(t0, b0), 8),
                                                _mm_srli_epi16(_mm_avg_epu8(t1, b1), 8));
            // uv holds U V U V..., so the low bytes are U and the high bytes V. Storing just 8
            // bytes keeps the write inside this block's chroma.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(_mm_and_si128(uv, low), zero));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(_mm_srli_epi16(uv, 8), zero));
        }
#endif
        for (; x < width; x += 2) {
            yTop[x] = top[2 * x];
            yTop[x + 1] = top[2 * x + 2];
            yBottom[x] = bottom[2 * x];
            yBottom[x + 1] = bottom[2 * x + 2];
            // Without SIMD this loop also covers the whole blocks, so it must round both ways: 10
            // and 13 give 12 before `whole` and 11 after it.
            const int up = x < whole ? 1 : 0;
            u[x / 2] = static_cast<uint8_t>((top[2 * x + 1] + bottom[2 * x + 1] + up) >> 1);
            v[x / 2] = static_cast<uint8_t>((top[2 * x + 3] + bottom[2 * x + 3] + up) >> 1);
        }
    }
}

void Yuv420pTo422(const uint8_t* planes, uint8_t* packed, int width, int height) {
    // The cast only fits the input to Planes; nothing is written through it.
    const Planes in = PlanesOf(const_cast<uint8_t*>(planes), width, height);
    const std::size_t stride = static_cast<std::size_t>(width) * 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* y = in.y + static_cast<std::size_t>(width) * row;
        // Rows 6 and 7 both read chroma row 3.
        const uint8_t* u = in.u + static_cast<std::size_t>(in.chromaWidth) * (row / 2);
        const uint8_t* v = in.v + static_cast<std::size_t>(in.chromaWidth) * (row / 2);
        uint8_t* out = packed + stride * row;
        int x = 0;
#if SEGUE_MLT_AVX2
        if (HasAvx2()) x = Yuv420pTo422RowAvx2(y, u, v, out, width);
#endif
#if defined(__SSE2__)
        for (; x + 16 <= width; x += 16) {
            const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
            // Interleaving U with V first lets the next unpack against luma yield Y0 U0 Y1 V0; its
            // low half is pixels 0..7, its high half 8..15.
            const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(luma, uv));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(luma, uv));
        }
#endif
        for (; x < width; x += 2) {
            out[2 * x] = y[x];
            out[2 * x + 1] = u[x / 2];
            out[2 * x + 2] = y[x + 1];
            out[2 * x + 3] = v[x / 2];
        }
    }
}

}  // namespace segue_mlt
