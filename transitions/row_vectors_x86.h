// The x86 vector operations that the row kernels' templates
// (NAME_kernels_x86.h) are written in, and the one walk of a row that they
// all share. `Sse2` always (the x86 baseline, and WebAssembly's 128-bit
// vectors through emscripten's SSE2 headers), `Avx2` in units built with
// -mavx2. Each kernel unit instantiates the templates with its own set.
//
// Everything here has internal linkage: units built with other flags each
// get a copy of their own, so the linker can never hand an AVX2 body to a
// caller on any CPU.
#ifndef SEGUE_TRANSITIONS_ROW_VECTORS_X86_H
#define SEGUE_TRANSITIONS_ROW_VECTORS_X86_H

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <cstdint>

namespace segue {
namespace {

struct Sse2 {
    using V = __m128i;
    static constexpr int32_t kBytes = 16;
    static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // p aligned to kBytes.
    static void Stream(uint8_t* p, V v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }
    static V Zero() { return _mm_setzero_si128(); }
    static V Splat8(int32_t x) { return _mm_set1_epi8(static_cast<char>(x)); }
    static V Splat16(int32_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V AddSatU8(V a, V b) { return _mm_adds_epu8(a, b); }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    template <int kShift>
    static V ShiftRight16(V v) { return _mm_srli_epi16(v, kShift); }
    // Bytes of each 128-bit half's low or high eight, widened with zeros.
    static V WidenLo8(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static V WidenHi8(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    // The inverse of the two widenings, saturating to 0 .. 255.
    static V NarrowU16(V lo, V hi) { return _mm_packus_epi16(lo, hi); }
};

#if defined(__AVX2__)
struct Avx2 {
    using V = __m256i;
    static constexpr int32_t kBytes = 32;
    static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static void Stream(uint8_t* p, V v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }
    static V Zero() { return _mm256_setzero_si256(); }
    static V Splat8(int32_t x) { return _mm256_set1_epi8(static_cast<char>(x)); }
    static V Splat16(int32_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V AddSatU8(V a, V b) { return _mm256_adds_epu8(a, b); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    template <int kShift>
    static V ShiftRight16(V v) { return _mm256_srli_epi16(v, kShift); }
    static V WidenLo8(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static V WidenHi8(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static V NarrowU16(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
};
#endif

// The one walk of every row kernel here: `block(i)` gives the vector of
// results i .. i + kBytes - 1, for n >= kBytes (shorter rows go to the _c
// kernel). Whole vectors from 0, and the rest as one more vector placed to
// end at n: it covers some results again with the same values, since no
// destination overlaps its sources, and costs one vector where finishing
// sample by sample would cost up to kBytes - 1 steps on every row of a
// padded plane. kStream writes with non-temporal stores from dst's first
// aligned vector on, with one unaligned vector before it where dst is not
// aligned. The bounds are written so that nothing overflows for n up to
// INT32_MAX.
template <class Ops, bool kStream, typename Block>
inline void WalkRow(uint8_t* dst, int32_t n, Block block) {
    constexpr int32_t kW = Ops::kBytes;
    int32_t i = 0;
    if (kStream) {
        i = static_cast<int32_t>((kW - reinterpret_cast<uintptr_t>(dst) % kW) % kW);
        if (i > 0) Ops::Store(dst, block(0));
        for (; i <= n - kW; i += kW) Ops::Stream(dst + i, block(i));
    } else {
        for (; i <= n - kW; i += kW) Ops::Store(dst + i, block(i));
    }
    if (i < n) Ops::Store(dst + n - kW, block(n - kW));
}

}  // namespace
}  // namespace segue

#endif
