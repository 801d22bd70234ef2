// The wave's weights with a vectorised sine, AVX2. Built with -mavx2 and
// only called on CPUs that have it.
#include <immintrin.h>

namespace segue {
namespace {

// A product and a sum, each rounded.
inline __m256d SinMulAdd(__m256d a, __m256d b, __m256d c) { return _mm256_add_pd(_mm256_mul_pd(a, b), c); }
inline __m256d SinNegMulAdd(__m256d a, __m256d b, __m256d c) { return _mm256_sub_pd(c, _mm256_mul_pd(a, b)); }

}  // namespace
}  // namespace segue

#define SEGUE_WAVE_WEIGHTS WaveWeights_avx2
#include "transitions/wave_avx2_body.h"
