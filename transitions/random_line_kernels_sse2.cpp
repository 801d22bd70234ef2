// The random lines' byte-mask select, SSE2 (the x86 baseline); the body is
// random_line_kernels_x86.h.
#include "transitions/random_line_kernels_x86.h"

namespace segue {

void SelectRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    SelectRowX86<Sse2, false>(dst, a, b, mask, n);
}

void SelectRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    SelectRowX86<Sse2, true>(dst, a, b, mask, n);
}

}  // namespace segue
