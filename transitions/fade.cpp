// "fade": a uniform cross-fade whose two weights follow the position linearly.
// The per-frame plan and the scalar reference, sample by sample; RenderFade
// (fade_fast.cpp) gives the same bytes with row kernels.
#include "transitions/fade.h"

#include <algorithm>

#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

// Each product is divided by 255 on its own, truncating, before the sum.
inline uint8_t FadeSample(int32_t a, int32_t b, int32_t weightA, int32_t weightB) {
    return static_cast<uint8_t>(std::min(255, a * weightA / 255 + b * weightB / 255));
}

}  // namespace

FadeWeights ComputeFadeWeights(double duration, double position) {
    FadeWeights w;
    w.a = RoundToInt(((duration - position) * 255.0) / duration);
    w.b = RoundToInt((position * 255.0) / duration);
    // A position outside 0 .. duration would push a weight out of 0 .. 255
    // and the products out of int32; clamping keeps such frames defined and
    // leaves every in-range weight as it is.
    w.a = std::clamp(w.a, 0, 255);
    w.b = std::clamp(w.b, 0, 255);
    return w;
}

void RenderFadeReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const FadeWeights w = ComputeFadeWeights(params->duration, params->position);
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    const int32_t pitchY = dst->pitchY;
    const int32_t pitchUV = dst->pitchUV;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::ptrdiff_t l = LumaOffset(y, x, pitchY);
            dst->planeY[l] = FadeSample(a->planeY[l], b->planeY[l], w.a, w.b);
            if (TakesChroma(y, x)) {
                const std::ptrdiff_t c = ChromaOffset(y, x, pitchUV);
                dst->planeU[c] = FadeSample(a->planeU[c], b->planeU[c], w.a, w.b);
                dst->planeV[c] = FadeSample(a->planeV[c], b->planeV[c], w.a, w.b);
            }
        }
    }
}

}  // namespace segue
