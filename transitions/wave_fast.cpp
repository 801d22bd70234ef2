// "wave" with kernels: the same bytes as RenderWaveReference. The weights of
// a row of the disc's top-left quarter are computed once, in a run, and the
// run is blended into the row and into its mirror images, the mirrored
// columns with the weights reversed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transitions/dispatch.h"
#include "transitions/kernels.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace segue {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int64_t kSquaredDiagonalLimit = int64_t{1} << 31;

// Pixels per run: the weight buffers live on the stack.
constexpr int32_t kRun = 256;

struct Planes {
    uint8_t* dst[3];
    const uint8_t* a[3];
    const uint8_t* b[3];
};

// Blends `n` samples from column `x` of row `row` of the luma plane (plane
// 0) or of both chroma planes (1 and 2).
inline void BlendLuma(const WaveDsp& dsp, const Planes& p, std::ptrdiff_t offset, const uint8_t* weight, int32_t n) {
    dsp.blend_row(p.dst[0] + offset, p.a[0] + offset, p.b[0] + offset, weight, n);
}

inline void BlendChroma(const WaveDsp& dsp, const Planes& p, std::ptrdiff_t offset, const uint8_t* weight, int32_t n) {
    dsp.blend_row(p.dst[1] + offset, p.a[1] + offset, p.b[1] + offset, weight, n);
    dsp.blend_row(p.dst[2] + offset, p.a[2] + offset, p.b[2] + offset, weight, n);
}

}  // namespace

void RenderWave(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    if (width <= 0 || height <= 0) return;
    const int32_t pitchY = dst->pitchY;
    const int32_t pitchUV = dst->pitchUV;
    const int32_t cx = width / 2;
    const int32_t cy = height / 2;
    const double position = params->position;
    const double duration = params->duration;

    const int64_t squaredDiagonal = static_cast<int64_t>(width) * width + static_cast<int64_t>(height) * height;
    const bool geometryInRange = squaredDiagonal < kSquaredDiagonalLimit;
    const double diag = std::sqrt(static_cast<double>(static_cast<int32_t>(geometryInRange ? squaredDiagonal : 0)));
    const double wavelength = diag / (8 * 1.5);
    const double phase = (position * 8.0) * kPi;

    std::memcpy(dst->planeY, a->planeY, static_cast<std::size_t>(static_cast<int64_t>(height) * pitchY));
    const std::size_t chromaBytes = static_cast<std::size_t>(static_cast<int64_t>(ChromaRows(height)) * pitchUV);
    std::memcpy(dst->planeU, a->planeU, chromaBytes);
    std::memcpy(dst->planeV, a->planeV, chromaBytes);
    if (!geometryInRange) return;

    const double strength = 1 - position / duration;
    const double radius = (phase * wavelength) / (2.0 * kPi);
    const int32_t r2 = RoundToInt(radius * radius);
    if (r2 <= 0) return;

    const int32_t ri = RoundToInt(radius);
    int32_t y0 = cy - ri;
    if (y0 <= 0) y0 = 0;
    int32_t x0 = cx - ri;
    if (x0 <= 0) x0 = 0;
    const WaveShape shape{phase, (2.0 * kPi) / wavelength, (255.0 * strength) / radius};

    const WaveDsp& dsp = ResolvedDsp<WaveDsp, InitWaveDsp>();
    const Planes p{{dst->planeY, dst->planeU, dst->planeV}, {a->planeY, a->planeU, a->planeV},
                   {b->planeY, b->planeU, b->planeV}};
    uint8_t weight[kRun], reversed[kRun], chroma[kRun], chromaReversed[kRun];

    for (int32_t y = y0; y <= cy; ++y) {
        const int32_t dy = cy - y;
        const int32_t dy2 = dy * dy;
        if (dy2 >= r2) continue;
        // The pixels of this row inside the disc: |dx| <= dxMax.
        int32_t dxMax = static_cast<int32_t>(std::sqrt(static_cast<double>(r2 - dy2 - 1)));
        while (dxMax > 0 && dxMax * dxMax + dy2 >= r2) --dxMax;
        while ((dxMax + 1) * (dxMax + 1) + dy2 < r2) ++dxMax;
        const int32_t first = cx - dxMax > x0 ? cx - dxMax : x0;

        const int32_t my = dy + cy;
        const bool rowMirrored = my != y && my < height;
        const bool chromaRow = y % 2 == 0;  // my has the parity of y
        const std::ptrdiff_t rowY = static_cast<std::ptrdiff_t>(y) * pitchY;
        const std::ptrdiff_t rowMY = static_cast<std::ptrdiff_t>(my) * pitchY;
        const std::ptrdiff_t rowUV = static_cast<std::ptrdiff_t>(y / 2) * pitchUV;
        const std::ptrdiff_t rowMUV = static_cast<std::ptrdiff_t>(my / 2) * pitchUV;

        for (int32_t xa = first; xa <= cx; xa += kRun) {
            const int32_t xb = xa + kRun - 1 < cx ? xa + kRun - 1 : cx;
            const int32_t n = xb - xa + 1;
            dsp.weights(weight, n, cx - xa, dy2, shape);

            // Columns xa .. xb of rows y and my.
            BlendLuma(dsp, p, rowY + xa, weight, n);
            if (rowMirrored) BlendLuma(dsp, p, rowMY + xa, weight, n);

            // Their mirror images mx = 2 cx - x, for x != cx and mx < width,
            // run from 2 cx - xr up to 2 cx - xl.
            const int32_t xl = xa > 2 * cx - width + 1 ? xa : 2 * cx - width + 1;
            const int32_t xr = xb < cx - 1 ? xb : cx - 1;
            const int32_t m = xr - xl + 1;
            for (int32_t j = 0; j < m; ++j) reversed[j] = weight[xr - j - xa];
            if (m > 0) {
                BlendLuma(dsp, p, rowY + (2 * cx - xr), reversed, m);
                if (rowMirrored) BlendLuma(dsp, p, rowMY + (2 * cx - xr), reversed, m);
            }

            if (!chromaRow) continue;
            // Chroma at the even columns, and at their mirror images, which
            // are even too.
            const int32_t xe = xa + (xa & 1);
            const int32_t ce = xe <= xb ? (xb - xe) / 2 + 1 : 0;
            for (int32_t j = 0; j < ce; ++j) chroma[j] = weight[xe + 2 * j - xa];
            if (ce > 0) {
                BlendChroma(dsp, p, rowUV + xe / 2, chroma, ce);
                if (rowMirrored) BlendChroma(dsp, p, rowMUV + xe / 2, chroma, ce);
            }
            if (m > 0) {
                const int32_t xle = xl + (xl & 1);
                const int32_t xre = xr - (xr & 1);
                const int32_t cm = xle <= xre ? (xre - xle) / 2 + 1 : 0;
                for (int32_t j = 0; j < cm; ++j) chromaReversed[j] = weight[xre - 2 * j - xa];
                if (cm > 0) {
                    const int32_t column = (2 * cx - xre) / 2;
                    BlendChroma(dsp, p, rowUV + column, chromaReversed, cm);
                    if (rowMirrored) BlendChroma(dsp, p, rowMUV + column, chromaReversed, cm);
                }
            }
        }
    }
}

}  // namespace segue
