// "wave": a disc of frame B grows from the centre pixel of the picture,
// carrying concentric rings of frame A that travel outward with its edge and
// weaken as the transition ends. Outside the disc the destination is A.
// The per-frame plan and the scalar reference, pixel by pixel; RenderWave
// (wave_fast.cpp) gives the same bytes with vector weights and row blends.
#include "transitions/wave.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

// The geometry is worked in signed 32-bit integers, starting with
// W * W + H * H. A frame whose sum reaches this is beyond that range.
constexpr int64_t kSquaredDiagonalLimit = int64_t{1} << 31;

// a + b is 255, so the quotient lies between the two samples.
inline uint8_t WaveSample(uint8_t sampleA, uint8_t sampleB, int32_t a, int32_t b) {
    return static_cast<uint8_t>((a * sampleA + b * sampleB) / 255);
}

struct WavePlanes {
    uint8_t* dstY;
    uint8_t* dstU;
    uint8_t* dstV;
    const uint8_t* aY;
    const uint8_t* aU;
    const uint8_t* aV;
    const uint8_t* bY;
    const uint8_t* bU;
    const uint8_t* bV;
    int32_t pitchY;
    int32_t pitchUV;
};

// Chroma goes by the parity of the position actually written, which for a
// mirror image is the mirrored row and column.
inline void BlendAt(const WavePlanes& p, int32_t y, int32_t x, int32_t a, int32_t b) {
    const std::ptrdiff_t l = LumaOffset(y, x, p.pitchY);
    p.dstY[l] = WaveSample(p.aY[l], p.bY[l], a, b);
    if (TakesChroma(y, x)) {
        const std::ptrdiff_t c = ChromaOffset(y, x, p.pitchUV);
        p.dstU[c] = WaveSample(p.aU[c], p.bU[c], a, b);
        p.dstV[c] = WaveSample(p.aV[c], p.bV[c], a, b);
    }
}

}  // namespace

WavePlan PlanWave(int32_t width, int32_t height, double duration, double position) {
    WavePlan plan{};
    plan.cx = width / 2;
    plan.cy = height / 2;
    const int64_t squaredDiagonal = static_cast<int64_t>(width) * width + static_cast<int64_t>(height) * height;
    // A frame too large for 32-bit squared distances keeps A's copy rather
    // than risking overflowing sums and offsets.
    if (squaredDiagonal >= kSquaredDiagonalLimit) return plan;
    const double diag = std::sqrt(static_cast<double>(static_cast<int32_t>(squaredDiagonal)));
    const double wavelength = diag / (8 * 1.5);
    const double phase = (position * 8.0) * kPi;
    const double strength = 1 - position / duration;
    const double radius = (phase * wavelength) / (2.0 * kPi);
    plan.shape = WaveShape{phase, (2.0 * kPi) / wavelength, (255.0 * strength) / radius};
    // The top-left pixel is the farthest from the centre. Once the disc
    // reaches past it every pixel lies inside, and any r2 beyond that
    // distance draws the same bytes; this one stays within int32 however
    // far the radius grows (a disc 46,341 pixels across has a square that
    // does not), so a long wave keeps covering the frame to its end. The
    // weights still follow the true radius through the shape.
    const int32_t cover = plan.cx * plan.cx + plan.cy * plan.cy + 1;
    const double square = radius * radius;
    if (std::isfinite(radius) && square >= cover) {
        plan.r2 = cover;
        plan.drawsDisc = true;
        return plan;
    }
    plan.r2 = RoundToInt(square);
    // No pixel lies closer than 0 to the centre. A negative r2 is
    // RoundToInt's answer to a square that is NaN (a position that is not
    // finite); such a frame keeps A's copy too.
    if (plan.r2 <= 0) return plan;

    // From here the disc lies within the corner's distance, below 23,171
    // (cx * cx + cy * cy is under 2^29), so |ri|, the bounds, distances and
    // mirrored coordinates all stay well within int32.
    const int32_t ri = RoundToInt(radius);
    plan.y0 = plan.cy - ri;
    if (plan.y0 <= 0) plan.y0 = 0;
    plan.x0 = plan.cx - ri;
    if (plan.x0 <= 0) plan.x0 = 0;
    plan.drawsDisc = true;
    return plan;
}

void CopyPlanesOfA(TransFrame* dst, const TransFrame* a) {
    std::memcpy(dst->planeY, a->planeY, static_cast<std::size_t>(static_cast<int64_t>(dst->height) * dst->pitchY));
    const std::size_t chromaBytes =
        static_cast<std::size_t>(static_cast<int64_t>(ChromaRows(dst->height)) * dst->pitchUV);
    std::memcpy(dst->planeU, a->planeU, chromaBytes);
    std::memcpy(dst->planeV, a->planeV, chromaBytes);
}

void RenderWaveReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    // An empty picture has nothing to show; its planes may hold no bytes.
    if (width <= 0 || height <= 0) return;
    const WavePlan plan = PlanWave(width, height, params->duration, params->position);
    CopyPlanesOfA(dst, a);
    if (!plan.drawsDisc) return;

    const WavePlanes p{dst->planeY, dst->planeU, dst->planeV, a->planeY, a->planeU,     a->planeV,
                       b->planeY,   b->planeU,   b->planeV,   dst->pitchY, dst->pitchUV};
    const int32_t cx = plan.cx;
    const int32_t cy = plan.cy;
    const WaveShape& shape = plan.shape;
    for (int32_t y = plan.y0; y <= cy; ++y) {
        const int32_t dy = cy - y;
        const int32_t my = dy + cy;
        const bool rowMirrored = my != y && my < height;
        for (int32_t x = plan.x0; x <= cx; ++x) {
            const int32_t dx = cx - x;
            const int32_t d2 = dx * dx + dy * dy;
            if (d2 >= plan.r2) continue;

            const double w = std::sqrt(static_cast<double>(d2));
            int32_t weightA = RoundToInt(((1 - std::sin(shape.phase - shape.k * w)) * shape.slope) * w);
            if (weightA > 255) weightA = 255;
            if (weightA <= 0) weightA = 0;
            const int32_t weightB = 255 - weightA;

            BlendAt(p, y, x, weightA, weightB);
            const int32_t mx = dx + cx;
            const bool columnMirrored = mx != x && mx < width;
            if (columnMirrored) BlendAt(p, y, mx, weightA, weightB);
            if (rowMirrored) BlendAt(p, my, x, weightA, weightB);
            if (rowMirrored && columnMirrored) BlendAt(p, my, mx, weightA, weightB);
        }
    }
}

}  // namespace segue
