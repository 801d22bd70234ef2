// The cross-fade's row kernels, SSE2 (the x86 baseline); the body is
// fade_kernels_x86.h.
#include "transitions/fade_kernels_x86.h"

namespace segue {

void BlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    BlendRowX86<Sse2, false>(dst, a, b, n, wa, wb);
}

void BlendRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    BlendRowX86<Sse2, true>(dst, a, b, n, wa, wb);
}

}  // namespace segue
