// The wave's kernels, AVX2. Built with -mavx2 and only called on CPUs that
// have it; see wave_kernels.h. The row kernels' body is wave_kernels_x86.h.
#include "transitions/wave_kernels_x86.h"

namespace segue {

void WeightedBlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    WeightedBlendRowX86<Avx2, false>(dst, a, b, weight, n);
}

void WeightedBlendRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    WeightedBlendRowX86<Avx2, true>(dst, a, b, weight, n);
}

void ReverseRow_avx2(uint8_t* dst, const uint8_t* src, int32_t n) { ReverseRowX86<Avx2>(dst, src, n); }

void EvenBytes_avx2(uint8_t* dst, const uint8_t* src, int32_t n) { EvenBytesX86<Avx2>(dst, src, n); }

}  // namespace segue

// The weights, with the sine's products and sums each rounded; the FMA
// level (wave_kernels_fma.cpp) fuses them.
namespace segue {
namespace {

inline __m256d SinMulAdd(__m256d a, __m256d b, __m256d c) { return _mm256_add_pd(_mm256_mul_pd(a, b), c); }
inline __m256d SinNegMulAdd(__m256d a, __m256d b, __m256d c) { return _mm256_sub_pd(c, _mm256_mul_pd(a, b)); }
inline __m256 SinMulAddF(__m256 a, __m256 b, __m256 c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }

}  // namespace
}  // namespace segue

#define SEGUE_WAVE_WEIGHTS WaveWeights_avx2
#include "transitions/wave_kernels_avx2_weights.h"
