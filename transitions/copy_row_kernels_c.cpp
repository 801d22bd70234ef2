// The row copy, portable version, and its dispatch table.
#include <cstddef>
#include <cstring>

#include "transitions/copy_row_kernels.h"
#include "transitions/cpu.h"

namespace segue {

// Copies rows with memcpy and fills a table whose streaming entry starts as that copy and rises
// with the CPU flags.
void CopyRow_c(uint8_t* dst, const uint8_t* src, int32_t n) {
    // A negative n would convert to a huge size_t.
    if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n));
}

void InitCopyDsp(CopyDsp& dsp, uint32_t flags) {
    dsp.copy_row = CopyRow_c;
    dsp.copy_row_stream = CopyRow_c;
#if SEGUE_X86_KERNELS || SEGUE_WASM_SIMD_KERNELS
    // Flags of 2, AVX2 without SSE2, return here and keep CopyRow_c.
    if (!(flags & kCpuFlagSse2)) return;
    dsp.copy_row_stream = CopyRowStream_sse2;
#endif
#if SEGUE_X86_KERNELS
    if (!(flags & kCpuFlagAvx2)) return;
    dsp.copy_row_stream = CopyRowStream_avx2;
#endif
    (void)flags;
}

}  // namespace segue
