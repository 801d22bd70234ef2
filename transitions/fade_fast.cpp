// "fade" with row kernels: the same bytes as RenderFadeReference.
#include "transitions/dispatch.h"
#include "transitions/output_streaming.h"
#include "transitions/fade.h"
#include "transitions/fade_kernels.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

// `rows` rows of `bytes` samples `pitch` apart; unpadded rows as one run.
void BlendPlane(uint8_t* dst, const uint8_t* a, const uint8_t* b, std::ptrdiff_t pitch, int32_t bytes,
                int32_t rows, const FadeWeights& w, BlendRowFn blend) {
    if (bytes <= 0) return;
    const int32_t rowsPerCall = pitch == bytes ? INT32_MAX / bytes : 1;
    // Stepping by run, which ends at rows, cannot overflow.
    for (int32_t r = 0; r < rows;) {
        const int32_t run = rows - r < rowsPerCall ? rows - r : rowsPerCall;
        const std::ptrdiff_t offset = r * pitch;
        blend(dst + offset, a + offset, b + offset, run * bytes, w.a, w.b);
        r += run;
    }
}

}  // namespace

// Every sample depends only on the two samples at its own offset and no
// plane overlaps another, so the planes can go one after another, each top
// to bottom: from the caches, the prefetchers then follow three streams at a
// time.
void RenderFade(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const FadeWeights w = ComputeFadeWeights(params->duration, params->position);
    const FadeDsp& dsp = ResolvedDsp<FadeDsp, InitFadeDsp>();
    const bool streams = StreamsOutput(dst);
    const BlendRowFn blend = streams ? dsp.blend_row_stream : dsp.blend_row;
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const int32_t chromaWidth = width / 2 + width % 2;
    const int32_t chromaRows = ChromaRows(height);
    BlendPlane(dst->planeY, a->planeY, b->planeY, dst->pitchY, width, height, w, blend);
    if (streams) {
        // From memory rather than from the caches, the two chroma planes'
        // rows in turn measured faster than one plane after the other.
        for (int32_t r = 0; r < chromaRows; ++r) {
            const std::ptrdiff_t row = r * static_cast<std::ptrdiff_t>(dst->pitchUV);
            blend(dst->planeU + row, a->planeU + row, b->planeU + row, chromaWidth, w.a, w.b);
            blend(dst->planeV + row, a->planeV + row, b->planeV + row, chromaWidth, w.a, w.b);
        }
    } else {
        BlendPlane(dst->planeU, a->planeU, b->planeU, dst->pitchUV, chromaWidth, chromaRows, w, blend);
        BlendPlane(dst->planeV, a->planeV, b->planeV, dst->pitchUV, chromaWidth, chromaRows, w, blend);
    }
    if (streams) StreamFence();
}

}  // namespace segue
