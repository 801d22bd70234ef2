// "h_random_line" and "v_random_line" in whole rows: the same draws in the
// same order, and the same bytes, as their references.
#include <cstdint>
#include <cstring>
#include <memory>

#include "transitions/copy_row_kernels.h"
#include "transitions/dispatch.h"
#include "transitions/output_streaming.h"
#include "transitions/random_line.h"
#include "transitions/random_line_kernels.h"
#include "transitions/random_source.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

// Rows 0 .. count - 1 of one plane, row r from A where fromA[r], else from
// B. With unpadded rows, rows that follow one another from the same frame
// go as one copy.
void CopyLines(uint8_t* dst, const uint8_t* a, const uint8_t* b, std::ptrdiff_t pitch, int32_t bytes,
               const bool* fromA, int32_t count, CopyRowFn copy) {
    const int32_t maxRun = pitch == bytes ? INT32_MAX / bytes : 1;
    for (int32_t r = 0; r < count;) {
        int32_t run = 1;
        while (run < maxRun && r + run < count && fromA[r + run] == fromA[r]) ++run;
        const std::ptrdiff_t offset = r * pitch;
        copy(dst + offset, (fromA[r] ? a : b) + offset, run * bytes);
        r += run;
    }
}

}  // namespace

// A line is an exact copy of one frame. The rows' draws are made a band at a
// time, then each plane of the band is copied top to bottom, in runs where
// CopyLines can join rows: fewer and longer copies than one per row, and
// streams the prefetchers can follow.
void RenderHRandomLine(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t threshold = PlanRandomLines(params);
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;
    const int32_t lumaBytes = width > 0 ? width : 0;
    const int32_t chromaBytes = lumaBytes / 2 + lumaBytes % 2;
    const CopyDsp& dsp = ResolvedDsp<CopyDsp, InitCopyDsp>();
    const bool streams = StreamsOutput(dst);
    const CopyRowFn copy = streams ? dsp.copy_row_stream : dsp.copy_row;
    constexpr int32_t kBand = 2048;  // even, so that a band starts on a chroma row
    const int32_t cut = LineCut(threshold);
    int32_t draws[kBand];
    bool lumaFromA[kBand];
    bool chromaFromA[kBand / 2];
    // 64 bits, so that the last step cannot overflow near INT32_MAX rows.
    for (int64_t y0 = 0; y0 < height; y0 += kBand) {
        const int32_t rows = static_cast<int32_t>(height - y0 < kBand ? height - y0 : kBand);
        NextRandoms(draws, rows);
        for (int32_t r = 0; r < rows; ++r) lumaFromA[r] = draws[r] > cut;
        if (lumaBytes == 0) continue;
        const int32_t chromaRows = ChromaRows(rows);
        for (int32_t r = 0; r < chromaRows; ++r) chromaFromA[r] = lumaFromA[2 * r];
        const std::ptrdiff_t row = y0 * pitchY;
        CopyLines(dst->planeY + row, a->planeY + row, b->planeY + row, pitchY, lumaBytes, lumaFromA, rows, copy);
        const std::ptrdiff_t chromaRow = (y0 / 2) * pitchUV;
        CopyLines(dst->planeU + chromaRow, a->planeU + chromaRow, b->planeU + chromaRow, pitchUV, chromaBytes,
                  chromaFromA, chromaRows, copy);
        CopyLines(dst->planeV + chromaRow, a->planeV + chromaRow, b->planeV + chromaRow, pitchUV, chromaBytes,
                  chromaFromA, chromaRows, copy);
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
    const int32_t cut = LineCut(threshold);
    for (std::size_t i = 0; i < entries;) {
        constexpr int32_t kChunk = 1024;
        int32_t draws[kChunk];
        const int32_t n = entries - i < kChunk ? static_cast<int32_t>(entries - i) : kChunk;
        NextRandoms(draws, n);
        for (int32_t k = 0; k < n; ++k) lumaMask[i + k] = draws[k] > cut ? 0xFF : 0x00;
        i += static_cast<std::size_t>(n);
    }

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
    }
    const int32_t chromaRows = ChromaRows(height);
    for (int32_t r = 0; r < chromaRows; ++r) {
        const std::ptrdiff_t row = r * pitchUV;
        select(dst->planeU + row, a->planeU + row, b->planeU + row, chromaMask, chromaWidth);
    }
    for (int32_t r = 0; r < chromaRows; ++r) {
        const std::ptrdiff_t row = r * pitchUV;
        select(dst->planeV + row, a->planeV + row, b->planeV + row, chromaMask, chromaWidth);
    }
    if (streams) StreamFence();
}

}  // namespace segue
