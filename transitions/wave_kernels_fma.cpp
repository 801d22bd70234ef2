// The wave's weights, AVX2 with FMA: the sine's multiply-adds fused. Built
// with -mavx2 -mfma and only called on CPUs that have both. The unit carries
// -ffp-contract=off itself: no operation outside the sine may be fused.
#include <immintrin.h>

namespace segue {
namespace {

inline __m256d SinMulAdd(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
inline __m256d SinNegMulAdd(__m256d a, __m256d b, __m256d c) { return _mm256_fnmadd_pd(a, b, c); }
inline __m256 SinMulAddF(__m256 a, __m256 b, __m256 c) { return _mm256_fmadd_ps(a, b, c); }

}  // namespace
}  // namespace segue

#define SEGUE_WAVE_WEIGHTS WaveWeights_fma
#include "transitions/wave_kernels_avx2_weights.h"
