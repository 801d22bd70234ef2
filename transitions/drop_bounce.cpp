// "drop_bounce": the incoming picture falls in from above over the unmoving
// outgoing picture and bounces twice before it comes to rest. The per-frame
// plan and the scalar reference, sample by sample; RenderDropBounce and
// RenderDrop (drop_bounce_fast.cpp) give the same bytes with whole rows.
#include "transitions/drop_bounce.h"

#include <algorithm>

#include "trace/trace_sink.h"
#include "transitions/easing.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

// The falling picture's bottom row over the outgoing picture, 127 : 128, each
// product divided by 255 on its own; the sum never exceeds 255.
inline uint8_t SeamSample(int32_t a, int32_t b) { return static_cast<uint8_t>(a * 127 / 255 + b * 128 / 255); }

}  // namespace

DropPlan PlanDrop(int32_t height, double duration, double position) {
    int32_t depth = RoundToInt((static_cast<double>(height) * position) / duration);
    TraceMessage(L"pos = %d, height = %d\r\n", depth, height);
    depth = std::min(depth, height);
    // Every depth of zero or below draws the frame as A alone; raising them to
    // zero changes no row and keeps depth - 1 and height - depth + y in range
    // when a broken timing record gave INT32_MIN.
    depth = std::max(depth, 0);
    // With an odd height and an even depth the source parity of the incoming
    // rows, and the odd seam row, would leave chroma row (depth - 2) / 2 to
    // none of the renderer's cases. Its top-left luma row depth - 2 shows B's
    // row height - 2, so it takes that row's chroma.
    const int32_t mendedRow = (height % 2 != 0 && depth % 2 == 0 && depth >= 2) ? depth - 2 : -1;
    return {depth, mendedRow};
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

    const DropPlan plan = PlanDrop(height, params->duration, params->position);
    const int32_t depth = plan.depth;

    for (int32_t y = 0; y < height; ++y) {
        if (y < depth - 1) {
            // The source row's parity decides whether chroma is taken.
            const int32_t s = height - depth + y;
            const bool takesChroma = s % 2 == 0 || y == plan.mendedRow;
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

}  // namespace segue
