// The cross-fade's row kernel, portable version, and its dispatch table. The
// drop's seam uses the same kernel.
#include "transitions/cpu.h"
#include "transitions/fade_kernels.h"

namespace segue {

void BlendRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = a[i] * wa / 255 + b[i] * wb / 255;
        dst[i] = static_cast<uint8_t>(v < 255 ? v : 255);
    }
}

// Each table starts from the C kernels and is raised one instruction set at
// a time; a level is only reached when every level below it is allowed.
void InitFadeDsp(FadeDsp& dsp, uint32_t flags) {
    dsp.blend_row = BlendRow_c;
    dsp.blend_row_stream = BlendRow_c;
#if SEGUE_X86_KERNELS || SEGUE_WASM_SIMD_KERNELS
    if (!(flags & kCpuFlagSse2)) return;
    dsp.blend_row = BlendRow_sse2;
    dsp.blend_row_stream = BlendRowStream_sse2;
#endif
#if SEGUE_WASM_SIMD_KERNELS
    // At the same level, the kernel of WebAssembly's own where the SSE2
    // headers' emulation is slow.
    dsp.blend_row = BlendRow_wasm;
    dsp.blend_row_stream = BlendRow_wasm;
#endif
#if SEGUE_X86_KERNELS
    if (!(flags & kCpuFlagAvx2)) return;
    dsp.blend_row = BlendRow_avx2;
    dsp.blend_row_stream = BlendRowStream_avx2;
#endif
    (void)flags;
}

}  // namespace segue
