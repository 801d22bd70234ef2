// The random lines' byte-mask select: SelectRow_c and the dispatch table in
// random_line_kernels_c.cpp, the vector versions in random_line_kernels_sse2.cpp
// and random_line_kernels_avx2.cpp. Vector kernels finish their tails
// through the _c kernel.
// Must stay free of inline code: it is included by units built with -mavx2,
// and an inline function emitted there could be picked by the linker for
// callers that run on any CPU.
#ifndef SEGUE_TRANSITIONS_RANDOM_LINE_KERNELS_H
#define SEGUE_TRANSITIONS_RANDOM_LINE_KERNELS_H

#include <cstdint>

namespace segue {

// dst[i] = mask[i] ? a[i] : b[i] for 0 <= i < n, where every mask byte is
// 0x00 or 0xFF.
using SelectRowFn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

// dst[i] = src[i] for 0 <= i < n: the rows that are a copy of one picture
// (here and in the drop).
using CopyRowFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);

// The _stream kernels give the same bytes with non-temporal stores, for
// outputs that will not be read back soon; the renderer calls StreamFence()
// (output_streaming.h) before it returns. Their heads (up to the destination's first
// aligned vector) and tails go through the _c kernels.
struct SelectDsp {
    SelectRowFn select_row;
    SelectRowFn select_row_stream;
    CopyRowFn copy_row_stream;
};
void InitSelectDsp(SelectDsp& dsp, uint32_t flags);

void SelectRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

void SelectRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

void CopyRow_c(uint8_t* dst, const uint8_t* src, int32_t n);
void CopyRowStream_sse2(uint8_t* dst, const uint8_t* src, int32_t n);
void CopyRowStream_avx2(uint8_t* dst, const uint8_t* src, int32_t n);

}  // namespace segue

#endif
