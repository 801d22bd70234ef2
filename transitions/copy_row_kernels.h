// The row copy of the renderers whose rows, or spans of them, are copies of
// one picture (the random lines, the wave and the drop): CopyRow_c and the
// dispatch table in copy_row_kernels_c.cpp, the x86 streaming versions in
// copy_row_kernels_sse2.cpp and copy_row_kernels_avx2.cpp (their body in
// row_vectors_x86.h).
// Must stay free of inline code: it is included by units built with -mavx2,
// and an inline function emitted there could be picked by the linker for
// callers that run on any CPU.
#ifndef SEGUE_TRANSITIONS_COPY_ROW_KERNELS_H
#define SEGUE_TRANSITIONS_COPY_ROW_KERNELS_H

#include <cstdint>

namespace segue {

// dst[i] = src[i] for 0 <= i < n; the two do not overlap.
using CopyRowFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);

// copy_row is memcpy at every level; copy_row_stream gives its bytes with
// non-temporal stores, for outputs that will not be read back soon; the
// renderer calls StreamFence() (output_streaming.h) before it returns.
struct CopyDsp {
    CopyRowFn copy_row;
    CopyRowFn copy_row_stream;
};
void InitCopyDsp(CopyDsp& dsp, uint32_t flags);

void CopyRow_c(uint8_t* dst, const uint8_t* src, int32_t n);
void CopyRowStream_sse2(uint8_t* dst, const uint8_t* src, int32_t n);
void CopyRowStream_avx2(uint8_t* dst, const uint8_t* src, int32_t n);

}  // namespace segue

#endif
