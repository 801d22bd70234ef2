// The cross-fade's row kernel, also the drop's seam: BlendRow_c and the
// dispatch table in fade_kernels_c.cpp, the x86 vector versions in
// fade_kernels_sse2.cpp and fade_kernels_avx2.cpp (one body,
// fade_kernels_x86.h, whose rows end as WalkRow in row_vectors_x86.h
// says), and for WebAssembly's SIMD module fade_kernels_wasm.cpp.
// Must stay free of inline code: it is included by units built with -mavx2,
// and an inline function emitted there could be picked by the linker for
// callers that run on any CPU.
#ifndef SEGUE_TRANSITIONS_FADE_KERNELS_H
#define SEGUE_TRANSITIONS_FADE_KERNELS_H

#include <cstdint>

namespace segue {

// dst[i] = min(255, a[i] * wa / 255 + b[i] * wb / 255) for 0 <= i < n, each
// quotient truncated; 0 <= wa, wb <= 255. The cross-fade's sample rule, and
// with weights 127 and 128 the drop's seam. dst overlaps neither a nor b.
using BlendRowFn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);

// blend_row_stream gives blend_row's bytes with non-temporal stores, for
// outputs that will not be read back soon; the renderer calls StreamFence()
// (output_streaming.h) before it returns.
struct FadeDsp {
    BlendRowFn blend_row;
    BlendRowFn blend_row_stream;
};
void InitFadeDsp(FadeDsp& dsp, uint32_t flags);

void BlendRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);
void BlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);
void BlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);
void BlendRow_wasm(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);

void BlendRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);
void BlendRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);

}  // namespace segue

#endif
