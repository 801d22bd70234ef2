// "h_random_line" and "v_random_line": every row (or column) is a copy of
// frame A or of frame B, drawn afresh from the calling thread's random
// sequence at every frame. The scalar references come first; the table's
// procedures below make the same draws in the same order and write the same
// bytes with row copies and byte-mask selects.
#include "transitions/random_line.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "transitions/dispatch.h"
#include "transitions/easing.h"
#include "transitions/kernels.h"
#include "transitions/random_source.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

constexpr int32_t kShowA = 255;
constexpr int32_t kShowB = 0;

// The eased value replaces the host's position: the host reads it back.
void EaseAndStore(TransParams* params) {
    double e = EaseSine(params->position, params->duration);
    e = EaseSmooth(e, params->duration);
    params->position = e;
}

// 0 at the start, 1000 at the end, from the eased value in the record. Timing
// outside the host's contract (NaN, infinite, zero duration) gives INT32_MIN
// through RoundToInt, so every line then shows A.
int32_t Threshold(const TransParams* params) {
    return RoundToInt((1000.0 * params->position) / params->duration);
}

// Weight of frame A for one line: 0 (show B) when the draw v is at most T.
int32_t DrawLineWeight(int32_t threshold) {
    const int32_t r = NextRandom();
    const int32_t v = RoundToInt((r / 32767.0) * 1000.0);
    return v <= threshold ? kShowB : kShowA;
}

// Each quotient truncated on its own. With m 0 or 255 the result is an exact
// copy of one side, never a mix.
inline uint8_t LineSample(int32_t a, int32_t b, int32_t m) {
    return static_cast<uint8_t>(a * m / 255 + b * (255 - m) / 255);
}

inline void WriteSample(TransFrame* dst, const TransFrame* a, const TransFrame* b, int32_t y, int32_t x,
                        int32_t m) {
    const std::ptrdiff_t l = LumaOffset(y, x, dst->pitchY);
    dst->planeY[l] = LineSample(a->planeY[l], b->planeY[l], m);
    if (TakesChroma(y, x)) {
        const std::ptrdiff_t c = ChromaOffset(y, x, dst->pitchUV);
        dst->planeU[c] = LineSample(a->planeU[c], b->planeU[c], m);
        dst->planeV[c] = LineSample(a->planeV[c], b->planeV[c], m);
    }
}

}  // namespace

std::size_t ColumnTableBytes(int32_t pitchY, std::size_t maxBytes) {
    if (pitchY < 0) throw std::bad_alloc();
    const std::size_t entries = static_cast<std::size_t>(pitchY);
    if (entries > maxBytes / sizeof(int32_t)) throw std::bad_alloc();
    return entries * sizeof(int32_t);
}

void RenderHRandomLineReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    EaseAndStore(params);
    const int32_t threshold = Threshold(params);
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    for (int32_t y = 0; y < height; ++y) {
        // One draw per row even when the row is empty, so the number of
        // draws depends on the height alone.
        const int32_t m = DrawLineWeight(threshold);
        for (int32_t x = 0; x < width; ++x) WriteSample(dst, a, b, y, x, m);
    }
}

void RenderVRandomLineReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    EaseAndStore(params);
    // Allocated before anything is drawn, so a failure leaves the thread's
    // sequence and the destination as they were.
    const std::size_t entries = ColumnTableBytes(dst->pitchY, SIZE_MAX) / sizeof(int32_t);
    const std::unique_ptr<int32_t[]> columns(new int32_t[entries]);
    const int32_t threshold = Threshold(params);
    // One entry per byte of a luma row, padding included: the number of
    // draws depends on the pitch alone.
    for (std::size_t i = 0; i < entries; ++i) columns[i] = DrawLineWeight(threshold);
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) WriteSample(dst, a, b, y, x, columns[x]);
    }
}

// A line is an exact copy of one frame, so each row is one block copy.
void RenderHRandomLine(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    EaseAndStore(params);
    const int32_t threshold = Threshold(params);
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;
    const std::size_t lumaBytes = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t chromaBytes = (lumaBytes + 1) / 2;
    for (int32_t y = 0; y < height; ++y) {
        const TransFrame* src = DrawLineWeight(threshold) == kShowA ? a : b;
        if (lumaBytes == 0) continue;
        const std::ptrdiff_t row = y * pitchY;
        std::memcpy(dst->planeY + row, src->planeY + row, lumaBytes);
        if (y % 2 == 0) {
            const std::ptrdiff_t chromaRow = (y / 2) * pitchUV;
            std::memcpy(dst->planeU + chromaRow, src->planeU + chromaRow, chromaBytes);
            std::memcpy(dst->planeV + chromaRow, src->planeV + chromaRow, chromaBytes);
        }
    }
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
    EaseAndStore(params);
    const std::size_t bytes = ColumnTableBytes(dst->pitchY, SIZE_MAX);
    const std::unique_ptr<uint8_t[]> table(new uint8_t[bytes]);
    const int32_t threshold = Threshold(params);
    const std::size_t entries = bytes / sizeof(int32_t);
    uint8_t* const lumaMask = table.get();
    for (std::size_t i = 0; i < entries; ++i) lumaMask[i] = DrawLineWeight(threshold) == kShowA ? 0xFF : 0x00;

    const int32_t width = dst->width > 0 ? dst->width : 0;
    const int32_t height = dst->height;
    const int32_t chromaWidth = (width + 1) / 2;
    uint8_t* const chromaMask = table.get() + entries;  // entries + chromaWidth <= 4 * entries
    for (int32_t c = 0; c < chromaWidth; ++c) chromaMask[c] = lumaMask[2 * c];

    const SelectDsp& dsp = ResolvedDsp<SelectDsp, InitSelectDsp>();
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;
    for (int32_t y = 0; y < height; ++y) {
        const std::ptrdiff_t row = y * pitchY;
        dsp.select_row(dst->planeY + row, a->planeY + row, b->planeY + row, lumaMask, width);
        if (y % 2 == 0) {
            const std::ptrdiff_t chromaRow = (y / 2) * pitchUV;
            dsp.select_row(dst->planeU + chromaRow, a->planeU + chromaRow, b->planeU + chromaRow, chromaMask, chromaWidth);
            dsp.select_row(dst->planeV + chromaRow, a->planeV + chromaRow, b->planeV + chromaRow, chromaMask, chromaWidth);
        }
    }
}

}  // namespace segue
