// The random lines' byte-mask select, AVX2. Built with -mavx2 and only called
// on CPUs that have it; the body is random_line_kernels_x86.h.
#include "transitions/random_line_kernels_x86.h"

namespace segue {

void SelectRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    SelectRowX86<Avx2, false>(dst, a, b, mask, n);
}

void SelectRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    SelectRowX86<Avx2, true>(dst, a, b, mask, n);
}

}  // namespace segue
