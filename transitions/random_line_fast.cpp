// "h_random_line" and "v_random_line" in whole rows: the same draws in the
// same order, and the same bytes, as their references.
#include <cstdint>
#include <cstring>
#include <memory>

#include "transitions/dispatch.h"
#include "transitions/random_line.h"
#include "transitions/random_line_kernels.h"
#include "transitions/renderers.h"

namespace segue {

// A line is an exact copy of one frame, so each row is one block copy.
void RenderHRandomLine(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t threshold = PlanRandomLines(params);
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;
    const int32_t lumaBytes = width > 0 ? width : 0;
    const int32_t chromaBytes = lumaBytes / 2 + lumaBytes % 2;
    const SelectDsp& dsp = ResolvedDsp<SelectDsp, InitSelectDsp>();
    const bool streams = StreamsOutput(dst);
    const CopyRowFn copy = streams ? dsp.copy_row_stream : CopyRow_c;
    for (int32_t y = 0; y < height; ++y) {
        const TransFrame* src = DrawLineWeight(threshold) == kShowA ? a : b;
        if (lumaBytes == 0) continue;
        const std::ptrdiff_t row = y * pitchY;
        copy(dst->planeY + row, src->planeY + row, lumaBytes);
        if (y % 2 == 0) {
            const std::ptrdiff_t chromaRow = (y / 2) * pitchUV;
            copy(dst->planeU + chromaRow, src->planeU + chromaRow, chromaBytes);
            copy(dst->planeV + chromaRow, src->planeV + chromaRow, chromaBytes);
        }
    }
    if (streams) StreamFence();
}

// The column table holds one mask byte per column (0xFF shows A) instead of
// a 32-bit weight, in an allocation of the reference's size: the luma masks
// first, then the masks of the even columns for the chroma rows.
void RenderVRandomLine(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    // Columns beyond the table are outside the host's contract; the
    // reference decides what they do.
    if (dst->width > dst->pitchY) {
        RenderVRandomLineReference(dst, a, b, params);
        return;
    }
    const int32_t threshold = PlanRandomLines(params);
    // Allocated before anything is drawn, as in the reference.
    const std::size_t bytes = ColumnTableBytes(dst->pitchY, SIZE_MAX);
    const std::unique_ptr<uint8_t[]> table(new uint8_t[bytes]);
    const std::size_t entries = bytes / sizeof(int32_t);
    uint8_t* const lumaMask = table.get();
    for (std::size_t i = 0; i < entries; ++i) lumaMask[i] = DrawLineWeight(threshold) == kShowA ? 0xFF : 0x00;

    const int32_t width = dst->width > 0 ? dst->width : 0;
    const int32_t height = dst->height;
    const int32_t chromaWidth = (width + 1) / 2;
    uint8_t* const chromaMask = table.get() + entries;  // entries + chromaWidth <= 4 * entries
    for (int32_t c = 0; c < chromaWidth; ++c) chromaMask[c] = lumaMask[2 * c];

    const SelectDsp& dsp = ResolvedDsp<SelectDsp, InitSelectDsp>();
    const bool streams = StreamsOutput(dst);
    const SelectRowFn select = streams ? dsp.select_row_stream : dsp.select_row;
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;
    for (int32_t y = 0; y < height; ++y) {
        const std::ptrdiff_t row = y * pitchY;
        select(dst->planeY + row, a->planeY + row, b->planeY + row, lumaMask, width);
        if (y % 2 == 0) {
            const std::ptrdiff_t chromaRow = (y / 2) * pitchUV;
            select(dst->planeU + chromaRow, a->planeU + chromaRow, b->planeU + chromaRow, chromaMask, chromaWidth);
            select(dst->planeV + chromaRow, a->planeV + chromaRow, b->planeV + chromaRow, chromaMask, chromaWidth);
        }
    }
    if (streams) StreamFence();
}

}  // namespace segue
