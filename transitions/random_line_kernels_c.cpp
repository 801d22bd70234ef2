// The random lines' byte-mask select, portable version, and its dispatch
// table.
#include "transitions/cpu.h"
#include "transitions/random_line_kernels.h"

namespace segue {

void SelectRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    // The promoted ~mask[i] has its upper bits set, but b[i] is at most 255, so the AND clears
    // them.
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] & mask[i]) | (b[i] & ~mask[i]));
}

void InitSelectDsp(SelectDsp& dsp, uint32_t flags) {
    // Plain stores serve the stream entry too, since both give the same bytes.
    dsp.select_row = SelectRow_c;
    dsp.select_row_stream = SelectRow_c;
#if SEGUE_X86_KERNELS || SEGUE_WASM_SIMD_KERNELS
    // Returning here also skips AVX2: flags with AVX2 but not SSE2 keep the portable kernel.
    if (!(flags & kCpuFlagSse2)) return;
    dsp.select_row = SelectRow_sse2;
    dsp.select_row_stream = SelectRowStream_sse2;
#endif
#if SEGUE_X86_KERNELS
    if (!(flags & kCpuFlagAvx2)) return;
    dsp.select_row = SelectRow_avx2;
    dsp.select_row_stream = SelectRowStream_avx2;
#endif
    (void)flags;
}

}  // namespace segue
