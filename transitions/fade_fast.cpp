// "fade" with row kernels: the same bytes as RenderFadeReference.
#include "transitions/dispatch.h"
#include "transitions/fade.h"
#include "transitions/fade_kernels.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

void RenderFade(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const FadeWeights w = ComputeFadeWeights(params->duration, params->position);
    const FadeDsp& dsp = ResolvedDsp<FadeDsp, InitFadeDsp>();
    const bool streams = StreamsOutput(dst);
    const BlendRowFn blend = streams ? dsp.blend_row_stream : dsp.blend_row;
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const std::ptrdiff_t pitchY = dst->pitchY;
    const std::ptrdiff_t pitchUV = dst->pitchUV;
    // Every sample depends only on the two samples at its own offset and no
    // plane overlaps another, so the planes can be walked one after another.
    for (int32_t y = 0; y < height; ++y) {
        const std::ptrdiff_t row = y * pitchY;
        blend(dst->planeY + row, a->planeY + row, b->planeY + row, width, w.a, w.b);
    }
    const int32_t chromaWidth = width / 2 + width % 2;
    const int32_t chromaRows = ChromaRows(height);
    for (int32_t r = 0; r < chromaRows; ++r) {
        const std::ptrdiff_t row = r * pitchUV;
        blend(dst->planeU + row, a->planeU + row, b->planeU + row, chromaWidth, w.a, w.b);
        blend(dst->planeV + row, a->planeV + row, b->planeV + row, chromaWidth, w.a, w.b);
    }
    if (streams) StreamFence();
}

}  // namespace segue
