// The cross-fade's row kernels, AVX2. Built with -mavx2 and only called on
// CPUs that have it; the body is fade_kernels_x86.h.
#include "transitions/fade_kernels_x86.h"

namespace segue {

void BlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    BlendRowX86<Avx2, false>(dst, a, b, n, wa, wb);
}

void BlendRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    BlendRowX86<Avx2, true>(dst, a, b, n, wa, wb);
}

}  // namespace segue
