// "drop_bounce": the incoming picture falls in from above over the unmoving
// outgoing picture and bounces twice before it comes to rest. RenderDrop is
// the fast drop of the table's procedure; RenderDropReference is the scalar
// reference, sample by sample, that it must match byte for byte.
#include <algorithm>
#include <cstring>

#include "trace/trace_sink.h"
#include "transitions/dispatch.h"
#include "transitions/easing.h"
#include "transitions/kernels.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

// The falling picture's bottom row over the outgoing picture, 127 : 128, each
// product divided by 255 on its own; the sum never exceeds 255.
inline uint8_t SeamSample(int32_t a, int32_t b) { return static_cast<uint8_t>(a * 127 / 255 + b * 128 / 255); }

}  // namespace

void RenderDropBounce(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const double position = params->position;
    const double duration = params->duration;
    params->position = EaseBounce(position, duration);
    RenderDrop(dst, a, b, params);
}

void RenderDropBounceReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const double position = params->position;
    const double duration = params->duration;
    params->position = EaseBounce(position, duration);
    RenderDropReference(dst, a, b, params);
}

void RenderDropReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const int32_t pitchY = dst->pitchY;
    const int32_t pitchUV = dst->pitchUV;

    // Rows of the incoming picture that show, counted from the top.
    int32_t depth = RoundToInt((static_cast<double>(height) * params->position) / params->duration);
    TraceMessage(L"pos = %d, height = %d\r\n", depth, height);
    depth = std::min(depth, height);
    // Every depth of zero or below draws the frame as A alone; raising them to
    // zero changes no row and keeps depth - 1 and height - depth + y in range
    // when a broken timing record gave INT32_MIN.
    depth = std::max(depth, 0);

    // With an odd height and an even depth the source parity of the incoming
    // rows, and the odd seam row, would leave chroma row (depth - 2) / 2 to
    // none of the cases below. Its top-left luma row depth - 2 shows B's row
    // height - 2, so it takes that row's chroma.
    const int32_t mendedRow = (height % 2 != 0 && depth % 2 == 0 && depth >= 2) ? depth - 2 : -1;

    for (int32_t y = 0; y < height; ++y) {
        if (y < depth - 1) {
            // The source row's parity decides whether chroma is taken.
            const int32_t s = height - depth + y;
            const bool takesChroma = s % 2 == 0 || y == mendedRow;
            for (int32_t x = 0; x < width; ++x) {
                dst->planeY[LumaOffset(y, x, pitchY)] = b->planeY[LumaOffset(s, x, pitchY)];
                if (takesChroma && x % 2 == 0) {
                    const std::ptrdiff_t to = ChromaOffset(y, x, pitchUV);
                    const std::ptrdiff_t from = ChromaOffset(s, x, pitchUV);
                    dst->planeU[to] = b->planeU[from];
                    dst->planeV[to] = b->planeV[from];
                }
            }
        } else if (y == depth - 1) {
            const int32_t bottom = height - 1;
            for (int32_t x = 0; x < width; ++x) {
                const std::ptrdiff_t l = LumaOffset(y, x, pitchY);
                dst->planeY[l] = SeamSample(a->planeY[l], b->planeY[LumaOffset(bottom, x, pitchY)]);
                if (TakesChroma(y, x)) {
                    const std::ptrdiff_t c = ChromaOffset(y, x, pitchUV);
                    const std::ptrdiff_t from = ChromaOffset(bottom, x, pitchUV);
                    dst->planeU[c] = SeamSample(a->planeU[c], b->planeU[from]);
                    dst->planeV[c] = SeamSample(a->planeV[c], b->planeV[from]);
                }
            }
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const std::ptrdiff_t l = LumaOffset(y, x, pitchY);
                dst->planeY[l] = a->planeY[l];
                if (TakesChroma(y, x)) {
                    const std::ptrdiff_t c = ChromaOffset(y, x, pitchUV);
                    dst->planeU[c] = a->planeU[c];
                    dst->planeV[c] = a->planeV[c];
                }
            }
        }
    }
}

// Whole rows: copies of B's shifted rows and of A's rows, and the seam
// blended by the cross-fade's row kernel, whose rule with weights 127 and
// 128 is the seam's (the sum never reaches the limit).
void RenderDrop(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;

    int32_t depth = RoundToInt((static_cast<double>(height) * params->position) / params->duration);
    TraceMessage(L"pos = %d, height = %d\r\n", depth, height);
    depth = std::min(depth, height);
    depth = std::max(depth, 0);
    const int32_t mendedRow = (height % 2 != 0 && depth % 2 == 0 && depth >= 2) ? depth - 2 : -1;

    if (width <= 0) return;
    const std::size_t lumaBytes = static_cast<std::size_t>(width);
    const std::size_t chromaBytes = (lumaBytes + 1) / 2;
    const int32_t chromaWidth = static_cast<int32_t>(chromaBytes);
    const FadeDsp& dsp = ResolvedDsp<FadeDsp, InitFadeDsp>();

    for (int32_t y = 0; y < height; ++y) {
        const std::ptrdiff_t row = y * pitchY;
        const std::ptrdiff_t chromaRow = (y / 2) * pitchUV;
        if (y < depth - 1) {
            const int32_t s = height - depth + y;
            std::memcpy(dst->planeY + row, b->planeY + s * pitchY, lumaBytes);
            if (s % 2 == 0 || y == mendedRow) {
                const std::ptrdiff_t from = (s / 2) * pitchUV;
                std::memcpy(dst->planeU + chromaRow, b->planeU + from, chromaBytes);
                std::memcpy(dst->planeV + chromaRow, b->planeV + from, chromaBytes);
            }
        } else if (y == depth - 1) {
            const int32_t bottom = height - 1;
            dsp.blend_row(dst->planeY + row, a->planeY + row, b->planeY + bottom * pitchY, width, 127, 128);
            if (y % 2 == 0) {
                const std::ptrdiff_t from = (bottom / 2) * pitchUV;
                dsp.blend_row(dst->planeU + chromaRow, a->planeU + chromaRow, b->planeU + from, chromaWidth, 127, 128);
                dsp.blend_row(dst->planeV + chromaRow, a->planeV + chromaRow, b->planeV + from, chromaWidth, 127, 128);
            }
        } else {
            std::memcpy(dst->planeY + row, a->planeY + row, lumaBytes);
            if (y % 2 == 0) {
                std::memcpy(dst->planeU + chromaRow, a->planeU + chromaRow, chromaBytes);
                std::memcpy(dst->planeV + chromaRow, a->planeV + chromaRow, chromaBytes);
            }
        }
    }
}

}  // namespace segue
