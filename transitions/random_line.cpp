// "h_random_line" and "v_random_line": every row (or column) is a copy of
// frame A or of frame B, drawn afresh from the calling thread's random
// sequence at every frame. The per-frame plan and the scalar references;
// the table's procedures (random_line_fast.cpp) make the same draws in the
// same order and write the same bytes with row copies and byte-mask selects.
#include "transitions/random_line.h"

#include <cstdint>
#include <memory>
#include <new>

#include "transitions/easing.h"
#include "transitions/random_source.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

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

// The eased value replaces the host's position: the host reads it back.
int32_t PlanRandomLines(TransParams* params) {
    double e = EaseSine(params->position, params->duration);
    e = EaseSmooth(e, params->duration);
    params->position = e;
    return RoundToInt((1000.0 * params->position) / params->duration);
}

int32_t LineValue(int32_t r) { return RoundToInt((r / 32767.0) * 1000.0); }

int32_t DrawLineWeight(int32_t threshold) { return LineValue(NextRandom()) <= threshold ? kShowB : kShowA; }

// Each step of LineValue is monotonic (a division and a product by positive
// constants, correctly rounded, then rounding to a whole number), so the raw
// draws showing B are a prefix of 0 .. 32767.
int32_t LineCut(int32_t threshold) {
    int32_t low = -1;     // shows B, or -1
    int32_t high = 32768;  // shows A, or past the end
    while (high - low > 1) {
        const int32_t mid = low + (high - low) / 2;
        if (LineValue(mid) <= threshold)
            low = mid;
        else
            high = mid;
    }
    return low;
}

std::size_t ColumnTableBytes(int32_t pitchY, std::size_t maxBytes) {
    if (pitchY < 0) throw std::bad_alloc();
    const std::size_t entries = static_cast<std::size_t>(pitchY);
    if (entries > maxBytes / sizeof(int32_t)) throw std::bad_alloc();
    return entries * sizeof(int32_t);
}

void RenderHRandomLineReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t threshold = PlanRandomLines(params);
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
    const int32_t threshold = PlanRandomLines(params);
    // Allocated before anything is drawn, so a failure leaves the thread's
    // sequence and the destination as they were.
    const std::size_t entries = ColumnTableBytes(dst->pitchY, SIZE_MAX) / sizeof(int32_t);
    const std::unique_ptr<int32_t[]> columns(new int32_t[entries]);
    // One entry per byte of a luma row, padding included: the number of
    // draws depends on the pitch alone.
    for (std::size_t i = 0; i < entries; ++i) columns[i] = DrawLineWeight(threshold);
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) WriteSample(dst, a, b, y, x, columns[x]);
    }
}

}  // namespace segue
