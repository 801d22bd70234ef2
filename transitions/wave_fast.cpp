// "wave" with kernels: the same bytes as RenderWaveReference. The weights of
// a row of the disc's top-left quarter are computed once and mirrored into
// the right half, so that the row's whole span in the disc, and the same span
// of the mirrored row, are each one blend over contiguous samples. A is
// copied only around those spans.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "transitions/dispatch.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"
#include "transitions/wave.h"
#include "transitions/wave_kernels.h"

namespace segue {

namespace {

// The weights of a whole row of up to 2 * kMaxHalf pixels live on the stack
// (and those of its even columns, for chroma): frames 8192 pixels wide or
// more are left to the reference.
constexpr int32_t kMaxHalf = 4096;
// The octant's table (below) is used up to this size: 1.2 MB at 4K.
constexpr int64_t kMaxOctantBytes = int64_t{8} << 20;

struct Planes {
    uint8_t* dst[3];
    const uint8_t* a[3];
    const uint8_t* b[3];
};

inline void BlendLuma(WeightedBlendRowFn blend, const Planes& p, std::ptrdiff_t offset, const uint8_t* weight, int32_t n) {
    blend(p.dst[0] + offset, p.a[0] + offset, p.b[0] + offset, weight, n);
}

inline void BlendChroma(WeightedBlendRowFn blend, const Planes& p, std::ptrdiff_t offset, const uint8_t* weight, int32_t n) {
    blend(p.dst[1] + offset, p.a[1] + offset, p.b[1] + offset, weight, n);
    blend(p.dst[2] + offset, p.a[2] + offset, p.b[2] + offset, weight, n);
}

// B's samples of a span of luma (plane 0) or of both chroma planes (1).
inline void CopyB(const Planes& p, std::ptrdiff_t offset, int32_t n, int plane) {
    for (int i = plane; i < (plane == 0 ? 1 : 3); ++i)
        std::memcpy(p.dst[i] + offset, p.b[i] + offset, static_cast<std::size_t>(n));
}

// A's bytes of rows first .. first + count - 1 of a plane, padding included.
inline void CopyRowsOfA(const Planes& p, int plane, int32_t pitch, int32_t first, int32_t count) {
    if (count <= 0) return;
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(first) * pitch;
    std::memcpy(p.dst[plane] + offset, p.a[plane] + offset, static_cast<std::size_t>(count) * static_cast<std::size_t>(pitch));
}

// A's bytes of one row around the span begin .. begin + n - 1 that the disc
// writes (none when n is 0), padding included.
inline void CopyAroundSpan(const Planes& p, int plane, int32_t pitch, int32_t row, int32_t begin, int32_t n) {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * pitch;
    if (n <= 0) {
        begin = pitch;
        n = 0;
    }
    std::memcpy(p.dst[plane] + offset, p.a[plane] + offset, static_cast<std::size_t>(begin));
    const int32_t end = begin + n;
    std::memcpy(p.dst[plane] + offset + end, p.a[plane] + offset + end, static_cast<std::size_t>(pitch - end));
}

}  // namespace

void RenderWave(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params) {
    const int32_t width = dst->width;
    const int32_t height = dst->height;
    if (width <= 0 || height <= 0) return;
    if (width / 2 >= kMaxHalf) {
        RenderWaveReference(dst, a, b, params);
        return;
    }
    const WavePlan plan = PlanWave(width, height, params->duration, params->position);
    if (!plan.drawsDisc) {
        CopyPlanesOfA(dst, a);
        return;
    }

    const int32_t pitchY = dst->pitchY;
    const int32_t pitchUV = dst->pitchUV;
    const int32_t cx = plan.cx;
    const int32_t cy = plan.cy;
    const int32_t r2 = plan.r2;
    const WaveShape& shape = plan.shape;
    const WaveDsp& dsp = ResolvedDsp<WaveDsp, InitWaveDsp>();
    const bool streams = StreamsOutput(dst);
    const WeightedBlendRowFn blend = streams ? dsp.blend_row_stream : dsp.blend_row;
    const Planes p{{dst->planeY, dst->planeU, dst->planeV}, {a->planeY, a->planeU, a->planeV},
                   {b->planeY, b->planeU, b->planeV}};

    // A is copied only where the disc leaves it: whole rows above and below
    // the disc's rows top .. bottom, and around each of their spans below.
    int32_t top = plan.y0;
    while (top <= cy && (cy - top) * (cy - top) >= r2) ++top;
    if (top > cy) {
        CopyPlanesOfA(dst, a);
        return;
    }
    const int32_t bottom = 2 * cy - top < height - 1 ? 2 * cy - top : height - 1;
    const int32_t chromaRows = ChromaRows(height);
    // Chroma row j is the disc's when luma row 2 j is.
    const int32_t chromaTop = (top + 1) / 2;
    const int32_t chromaBottom = bottom / 2;
    CopyRowsOfA(p, 0, pitchY, 0, top);
    CopyRowsOfA(p, 0, pitchY, bottom + 1, height - bottom - 1);
    for (int plane = 1; plane < 3; ++plane) {
        CopyRowsOfA(p, plane, pitchUV, 0, chromaTop);
        CopyRowsOfA(p, plane, pitchUV, chromaBottom + 1, chromaRows - chromaBottom - 1);
    }

    uint8_t weight[2 * kMaxHalf];
    uint8_t chroma[kMaxHalf];

    // A weight depends on d2 = dx * dx + dy * dy alone, so the pixels with
    // dx < dy take theirs from the row dx, column dy. The rows go outward
    // from the centre, each keeping its weights at columns dy .. kept of the
    // octant in this table, for rows and columns 0 .. octantMax: the nearer
    // rows' columns are within the disc and the frame wherever the farther
    // rows ask for them. The table holds bands of 16 rows, column by column,
    // so that a row reads 16 nearer rows' weights of its column at once and
    // writes into a band that stays in cache. Without it every weight is
    // computed.
    int32_t octantMax = cy - top < cx - plan.x0 ? cy - top : cx - plan.x0;
    const int64_t bandBytes = int64_t{16} * (octantMax + 1);
    const int64_t octantBytes = bandBytes * (octantMax / 16 + 1);
    std::unique_ptr<uint8_t[]> octant;
    if (octantMax >= 1 && octantBytes <= kMaxOctantBytes)
        octant.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(octantBytes)]);
    if (!octant) octantMax = -1;
    // Where the weight of row r, column col lives.
    const auto cell = [&](int32_t r, int32_t col) {
        return octant.get() + (r / 16) * bandBytes + col * 16 + r % 16;
    };
    uint8_t nearerRows[kMaxHalf];

    for (int32_t y = cy; y >= top; --y) {
        const int32_t dy = cy - y;
        const int32_t dy2 = dy * dy;
        // The pixels of this row inside the disc: |dx| <= dxMax.
        int32_t dxMax = static_cast<int32_t>(std::sqrt(static_cast<double>(r2 - dy2 - 1)));
        while (dxMax > 0 && dxMax * dxMax + dy2 >= r2) --dxMax;
        while ((dxMax + 1) * (dxMax + 1) + dy2 < r2) ++dxMax;
        const int32_t first = cx - dxMax > plan.x0 ? cx - dxMax : plan.x0;
        // The mirror images mx = 2 cx - x of columns first .. cx - 1 that lie
        // in the frame; cx itself has none.
        const int32_t last = 2 * cx - first < width - 1 ? 2 * cx - first : width - 1;

        const int32_t n = last - first + 1;
        const int32_t my = dy + cy;
        const bool rowMirrored = my != y && my < height;
        CopyAroundSpan(p, 0, pitchY, y, first, n);
        if (rowMirrored) CopyAroundSpan(p, 0, pitchY, my, first, n);
        if (y % 2 == 0) {
            const int32_t even = first + (first & 1);
            const int32_t count = even > last ? 0 : (last - even) / 2 + 1;
            for (int plane = 1; plane < 3; ++plane) {
                CopyAroundSpan(p, plane, pitchUV, y / 2, even / 2, count);
                if (rowMirrored) CopyAroundSpan(p, plane, pitchUV, my / 2, even / 2, count);
            }
        }

        // |1 - sin| <= 2, so the value before rounding is at most
        // 2 * |slope| * w, give or take a few ulps; below 0.5 every weight of
        // the row is 0 and its span is B's. So it is from the disc's centre
        // as the wave fades out, and over the whole disc at its end.
        const int32_t c = cx - first;
        // Columns dy .. kept of this row go into the table.
        const int32_t kept = dy <= octantMax ? (c < octantMax ? c : octantMax) : -1;
        const double wRow = std::sqrt(static_cast<double>(c) * c + static_cast<double>(dy2));
        if (2.0 * std::fabs(shape.slope) * wRow < 0.49) {
            for (int32_t col = dy; col <= kept; ++col) *cell(dy, col) = 0;
            CopyB(p, static_cast<std::ptrdiff_t>(y) * pitchY + first, n, 0);
            if (rowMirrored) CopyB(p, static_cast<std::ptrdiff_t>(my) * pitchY + first, n, 0);
            if (y % 2 != 0) continue;
            const int32_t even = first + (first & 1);
            if (even > last) continue;
            const int32_t count = (last - even) / 2 + 1;
            CopyB(p, static_cast<std::ptrdiff_t>(y / 2) * pitchUV + even / 2, count, 1);
            if (rowMirrored) CopyB(p, static_cast<std::ptrdiff_t>(my / 2) * pitchUV + even / 2, count, 1);
            continue;
        }

        // weight[i] is that of dx = c - i.
        if (kept >= 0) {
            if (c >= dy) dsp.weights(weight, c - dy + 1, c, dy2, shape);
            const int32_t nearer = dy < c + 1 ? dy : c + 1;
            for (int32_t r = 0; r < nearer; r += 16)
                std::memcpy(nearerRows + r, cell(r, dy), static_cast<std::size_t>(nearer - r < 16 ? nearer - r : 16));
            if (nearer > 0) dsp.reverse_row(weight + (c - nearer + 1), nearerRows, nearer);
            for (int32_t col = dy; col <= kept; ++col) *cell(dy, col) = weight[c - col];
        } else {
            dsp.weights(weight, c + 1, c, dy2, shape);
        }
        // weight[c + 1 + j] = weight[c - 1 - j] for the columns right of cx.
        const int32_t right = last - cx;
        if (right > 0) dsp.reverse_row(weight + c + 1, weight + c - right, right);

        BlendLuma(blend, p, static_cast<std::ptrdiff_t>(y) * pitchY + first, weight, n);
        if (rowMirrored) BlendLuma(blend, p, static_cast<std::ptrdiff_t>(my) * pitchY + first, weight, n);

        // Chroma at the even columns of the span (mirror images of even
        // columns are even), on even rows (my has the parity of y).
        if (y % 2 != 0) continue;
        const int32_t even = first + (first & 1);
        if (even > last) continue;
        const int32_t count = (last - even) / 2 + 1;
        dsp.even_bytes(chroma, weight + (even - first), count);
        BlendChroma(blend, p, static_cast<std::ptrdiff_t>(y / 2) * pitchUV + even / 2, chroma, count);
        if (rowMirrored) BlendChroma(blend, p, static_cast<std::ptrdiff_t>(my / 2) * pitchUV + even / 2, chroma, count);
    }
    if (streams) StreamFence();
}

}  // namespace segue
