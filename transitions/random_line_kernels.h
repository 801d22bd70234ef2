// The random lines' byte-mask select: SelectRow_c and the dispatch table in
// random_line_kernels_c.cpp, the x86 vector versions in
// random_line_kernels_sse2.cpp and random_line_kernels_avx2.cpp (one body,
// random_line_kernels_x86.h, whose rows end as WalkRow in
// row_vectors_x86.h says). Their row copies are copy_row_kernels.h.
// Must stay free of inline code: it is included by units built with -mavx2,
// and an inline function emitted there could be picked by the linker for
// callers that run on any CPU.
#ifndef SEGUE_TRANSITIONS_RANDOM_LINE_KERNELS_H
#define SEGUE_TRANSITIONS_RANDOM_LINE_KERNELS_H

#include <cstdint>

namespace segue {

// dst[i] = mask[i] ? a[i] : b[i] for 0 <= i < n, where every mask byte is
// 0x00 or 0xFF; dst overlaps none of the others.
using SelectRowFn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

// select_row_stream gives select_row's bytes with non-temporal stores, for
// outputs that will not be read back soon; the renderer calls StreamFence()
// (output_streaming.h) before it returns.
struct SelectDsp {
    SelectRowFn select_row;
    SelectRowFn select_row_stream;
};
void InitSelectDsp(SelectDsp& dsp, uint32_t flags);

void SelectRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

void SelectRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

}  // namespace segue

#endif
