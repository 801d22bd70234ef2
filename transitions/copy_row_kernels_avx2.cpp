// The streaming row copy, AVX2. Built with -mavx2 and only called on CPUs
// that have it.
#include "transitions/copy_row_kernels.h"
#include "transitions/row_vectors_x86.h"

namespace segue {

void CopyRowStream_avx2(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n < Avx2::kBytes) {
        CopyRow_c(dst, src, n);
        return;
    }
    WalkRow<Avx2, true>(dst, n, [&](int32_t i) { return Avx2::Load(src + i); });
}

}  // namespace segue
