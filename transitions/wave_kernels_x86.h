// The body of the wave's x86 row kernels (the weighted blend, the reversed
// row and the even bytes), written once in the vector operations of
// row_vectors_x86.h and instantiated by wave_kernels_sse2.cpp and
// wave_kernels_avx2.cpp, each built with its own flags. Where an
// instruction set has a shorter way to one step, that step is an overload
// per vector type, side by side here. Everything here has internal linkage.
#ifndef SEGUE_TRANSITIONS_WAVE_KERNELS_X86_H
#define SEGUE_TRANSITIONS_WAVE_KERNELS_X86_H

#include <cstddef>
#include <cstdint>

#include "transitions/row_vectors_x86.h"
#include "transitions/wave_kernels.h"

namespace segue {
namespace {

// x / 255 for 0 <= x <= 65025, truncating: (x * 0x8081) >> 23, exact over
// that range (the kernel tests try every product of two samples).
template <class Ops>
typename Ops::V Div255(typename Ops::V x) {
    return Ops::template ShiftRight16<7>(Ops::MulHiU16(x, Ops::Splat16(0x8081)));
}

// w * a + (255 - w) * b of the low and the high eight samples of each
// 128-bit half, as 16-bit lanes: at most 65025, so they hold it.
template <class Ops>
struct Sums {
    typename Ops::V lo, hi;
};

inline Sums<Sse2> WeightedSums(__m128i va, __m128i vb, __m128i vw) {
    const __m128i full = Sse2::Splat16(255);
    const __m128i wlo = Sse2::WidenLo8(vw);
    const __m128i whi = Sse2::WidenHi8(vw);
    return {Sse2::Add16(Sse2::MulLo16(Sse2::WidenLo8(va), wlo), Sse2::MulLo16(Sse2::WidenLo8(vb), Sse2::Sub16(full, wlo))),
            Sse2::Add16(Sse2::MulLo16(Sse2::WidenHi8(va), whi), Sse2::MulLo16(Sse2::WidenHi8(vb), Sse2::Sub16(full, whi)))};
}

#if defined(__AVX2__)
// As one multiply-add per pair: the weights (w, 255 - w) as unsigned bytes
// against the samples less 128 as signed ones. That gives the sum less
// 128 * 255, between -32640 and 32385, so neither the products nor their sum
// saturate; adding 32640 back leaves 0 .. 65025 in the unsigned reading of
// the 16-bit lane.
inline Sums<Avx2> WeightedSums(__m256i va, __m256i vb, __m256i vw) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i offset = _mm256_set1_epi16(128 * 255);
    va = _mm256_xor_si256(va, bias);
    vb = _mm256_xor_si256(vb, bias);
    const __m256i vwb = _mm256_sub_epi8(_mm256_set1_epi8(static_cast<char>(0xFF)), vw);
    return {_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(vw, vwb), _mm256_unpacklo_epi8(va, vb)), offset),
            _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(vw, vwb), _mm256_unpackhi_epi8(va, vb)), offset)};
}
#endif

template <class Ops, bool kStream>
void WeightedBlendRowX86(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    if (n < Ops::kBytes) {
        WeightedBlendRow_c(dst, a, b, weight, n);
        return;
    }
    WalkRow<Ops, kStream>(dst, n, [&](int32_t i) {
        const Sums<Ops> s = WeightedSums(Ops::Load(a + i), Ops::Load(b + i), Ops::Load(weight + i));
        return Ops::NarrowU16(Div255<Ops>(s.lo), Div255<Ops>(s.hi));
    });
}

// The bytes of a vector in reverse order. SSE2: dwords, then the words in
// each, then the bytes in each word.
inline __m128i Reversed(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

#if defined(__AVX2__)
// AVX2: the bytes reversed within each 128-bit lane, then the lanes swapped.
inline __m256i Reversed(__m256i v) {
    const __m256i order = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, order), _MM_SHUFFLE(1, 0, 3, 2));
}
#endif

template <class Ops>
void ReverseRowX86(uint8_t* dst, const uint8_t* src, int32_t n) {
    constexpr int32_t kW = Ops::kBytes;
    if (n < kW) {
        ReverseRow_c(dst, src, n);
        return;
    }
    WalkRow<Ops, false>(dst, n, [&](int32_t i) { return Reversed(Ops::Load(src + (n - kW - i))); });
}

// A pack of two vectors' 16-bit lanes into bytes, in the lanes' order: the
// AVX2 pack works per 128-bit lane, so its middle quarters are swapped back.
inline __m128i InOrder(__m128i packed) { return packed; }
#if defined(__AVX2__)
inline __m256i InOrder(__m256i packed) { return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)); }
#endif

template <class Ops>
void EvenBytesX86(uint8_t* dst, const uint8_t* src, int32_t n) {
    using V = typename Ops::V;
    constexpr int32_t kW = Ops::kBytes;
    if (n <= kW) {
        EvenBytes_c(dst, src, n);
        return;
    }
    const V low = Ops::Splat16(0x00FF);
    // kW results from the 2 kW bytes src[2 i .. 2 i + 2 kW - 1], while that
    // stays within src[0 .. 2 n - 2].
    for (int32_t i = 0; i < n - kW; i += kW) {
        const uint8_t* from = src + 2 * static_cast<std::ptrdiff_t>(i);
        Ops::Store(dst + i, InOrder(Ops::NarrowU16(Ops::And(Ops::Load(from), low), Ops::And(Ops::Load(from + kW), low))));
    }
    // The last kW placed to end at n, as WalkRow places them, from the 2 kW
    // bytes ending at src[2 n - 2], where they are the odd ones.
    const uint8_t* end = src + 2 * static_cast<std::ptrdiff_t>(n) - 2 * kW - 1;
    Ops::Store(dst + n - kW, InOrder(Ops::NarrowU16(Ops::template ShiftRight16<8>(Ops::Load(end)),
                                                    Ops::template ShiftRight16<8>(Ops::Load(end + kW)))));
}

}  // namespace
}  // namespace segue

#endif
