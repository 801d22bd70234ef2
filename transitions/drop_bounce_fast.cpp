// "drop_bounce" in whole rows: the same bytes as RenderDropBounceReference.
#include <cstring>

#include "transitions/dispatch.h"
#include "transitions/drop_bounce.h"
#include "transitions/easing.h"
#include "transitions/kernels.h"
#include "transitions/renderers.h"

namespace segue {

void RenderDropBounce(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const double position = params->position;
    const double duration = params->duration;
    params->position = EaseBounce(position, duration);
    RenderDrop(dst, a, b, params);
}

// Whole rows: copies of B's shifted rows and of A's rows, and the seam
// blended by the cross-fade's row kernel, whose rule with weights 127 and
// 128 is the seam's (the sum never reaches the limit).
void RenderDrop(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;

    const DropPlan plan = PlanDrop(height, params->duration, params->position);
    const int32_t depth = plan.depth;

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
            if (s % 2 == 0 || y == plan.mendedRow) {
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
