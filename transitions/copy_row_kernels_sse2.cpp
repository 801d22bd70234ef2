// The streaming row copy, SSE2 (the x86 baseline).
#include "transitions/copy_row_kernels.h"
#include "transitions/row_vectors_x86.h"

namespace segue {

void CopyRowStream_sse2(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n < Sse2::kBytes) {
        CopyRow_c(dst, src, n);
        return;
    }
    WalkRow<Sse2, true>(dst, n, [&](int32_t i) { return Sse2::Load(src + i); });
}

}  // namespace segue
