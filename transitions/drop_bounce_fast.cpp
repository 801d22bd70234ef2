// "drop_bounce" in whole rows: the same bytes as RenderDropBounceReference.
#include <cstddef>

#include "transitions/copy_row_kernels.h"
#include "transitions/dispatch.h"
#include "transitions/output_streaming.h"
#include "transitions/drop_bounce.h"
#include "transitions/easing.h"
#include "transitions/fade_kernels.h"
#include "transitions/renderers.h"

namespace segue {

// Builds the frame from the top in three bands: the lower rows of B, one blended seam row, then
// A's rows in place. PlanDrop sets where the bands meet, and RenderDrop expects a position that is
// already eased. The eased value is written back into params, so a second call with the same
// params would ease it twice.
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
    // The pitches of dst also step through A and B, so all three frames must share them.
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;

    const DropPlan plan = PlanDrop(height, params->duration, params->position);
    const int32_t depth = plan.depth;

    // Tested after PlanDrop, so a frame without columns still sends its depth to the trace sink.
    if (width <= 0) return;
    const int32_t chromaWidth = width / 2 + width % 2;
    const FadeDsp& dsp = ResolvedDsp<FadeDsp, InitFadeDsp>();
    const bool streams = StreamsOutput(dst);
    const BlendRowFn blend = streams ? dsp.blend_row_stream : dsp.blend_row;
    const CopyDsp& copies = ResolvedDsp<CopyDsp, InitCopyDsp>();
    const CopyRowFn copy = streams ? copies.copy_row_stream : copies.copy_row;

    for (int32_t y = 0; y < height; ++y) {
        const std::ptrdiff_t row = y * pitchY;
        const std::ptrdiff_t chromaRow = (y / 2) * pitchUV;
        if (y < depth - 1) {
            // With height 8 and depth 4, rows 0 to 2 take B's rows 4 to 6, and seam row 3 blends
            // in B's row 7.
            const int32_t s = height - depth + y;
            copy(dst->planeY + row, b->planeY + s * pitchY, width);
            // With height 7 and depth 4, row 2 takes B's row 5 and the seam is row 3, both odd, so
            // without mendedRow chroma row 1 would stay unwritten.
            if (s % 2 == 0 || y == plan.mendedRow) {
                const std::ptrdiff_t from = (s / 2) * pitchUV;
                copy(dst->planeU + chromaRow, b->planeU + from, chromaWidth);
                copy(dst->planeV + chromaRow, b->planeV + from, chromaWidth);
            }
        } else if (y == depth - 1) {
            const int32_t bottom = height - 1;
            blend(dst->planeY + row, a->planeY + row, b->planeY + bottom * pitchY, width, 127, 128);
            if (y % 2 == 0) {
                const std::ptrdiff_t from = (bottom / 2) * pitchUV;
                blend(dst->planeU + chromaRow, a->planeU + chromaRow, b->planeU + from, chromaWidth, 127, 128);
                blend(dst->planeV + chromaRow, a->planeV + chromaRow, b->planeV + from, chromaWidth, 127, 128);
            }
        } else {
            copy(dst->planeY + row, a->planeY + row, width);
            if (y % 2 == 0) {
                copy(dst->planeU + chromaRow, a->planeU + chromaRow, chromaWidth);
                copy(dst->planeV + chromaRow, a->planeV + chromaRow, chromaWidth);
            }
        }
    }
    // Non-temporal stores are weakly ordered; the fence orders them before the caller goes on.
    if (streams) StreamFence();
}

}  // namespace segue
