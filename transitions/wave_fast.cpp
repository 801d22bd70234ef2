// "wave" with kernels: the same bytes as RenderWaveReference, in two passes.
// The first computes the weights of the disc's top-left quarter into a map,
// one row per vertical distance from the centre. The second goes down the
// frame row by row, so that every plane is read and written as one stream:
// each row of the disc is one blend, with the weights of its left half
// reversed out of the map and those of its right half read straight from it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "transitions/copy_row_kernels.h"
#include "transitions/dispatch.h"
#include "transitions/output_streaming.h"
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

struct Planes {
    uint8_t* dst[3];
    const uint8_t* a[3];
    const uint8_t* b[3];
    // Copies B's spans: memcpy, or its streaming form for outputs that
    // outgrow the caches.
    CopyRowFn copyB;
};

// A's bytes of rows first .. first + count - 1 of a plane, padding included.
inline void CopyRowsOfA(const Planes& p, int plane, int32_t pitch, int32_t first, int32_t count) {
    if (count <= 0) return;
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(first) * pitch;
    std::memcpy(p.dst[plane] + offset, p.a[plane] + offset, static_cast<std::size_t>(count) * static_cast<std::size_t>(pitch));
}

// A row of the disc at vertical distance dy from the centre: its pixels lie
// at horizontal distances 0 .. reach, and fromB when all their weights are 0.
struct RowSpan {
    int32_t reach;
    bool fromB;
};

// A row of a plane that is B's over columns begin .. begin + n - 1 and A's
// elsewhere, padding included.
inline void CopyRow(const Planes& p, int plane, std::ptrdiff_t offset, int32_t begin, int32_t n, int32_t pitch) {
    std::memcpy(p.dst[plane] + offset, p.a[plane] + offset, static_cast<std::size_t>(begin));
    p.copyB(p.dst[plane] + offset + begin, p.b[plane] + offset + begin, n);
    const int32_t end = begin + n;
    if (pitch > end) std::memcpy(p.dst[plane] + offset + end, p.a[plane] + offset + end, static_cast<std::size_t>(pitch - end));
}

// One row of a plane blended whole, its padding A's.
inline void BlendRow(WeightedBlendRowFn blend, const Planes& p, int plane, std::ptrdiff_t offset, const uint8_t* weight,
                     int32_t n, int32_t pitch) {
    blend(p.dst[plane] + offset, p.a[plane] + offset, p.b[plane] + offset, weight, n);
    if (pitch > n) std::memcpy(p.dst[plane] + offset + n, p.a[plane] + offset + n, static_cast<std::size_t>(pitch - n));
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

    // The disc's rows are top .. bottom, at vertical distances 0 .. rows - 1.
    int32_t top = plan.y0;
    while (top <= cy && (cy - top) * (cy - top) >= r2) ++top;
    if (top > cy) {
        CopyPlanesOfA(dst, a);
        return;
    }
    const int32_t bottom = 2 * cy - top < height - 1 ? 2 * cy - top : height - 1;
    const int32_t rows = cy - top + 1;
    const int32_t columns = cx - plan.x0 + 1;

    // map[dy * pitch + dx] is the weight at distances dx, dy, for dx up to
    // span[dy].reach, the row's farthest pixel in the disc and the frame.
    // Rows and columns are rounded up to whole 16 x 16 blocks for the
    // transposes.
    const std::ptrdiff_t pitch = (columns + 15) / 16 * 16;
    const int32_t mapRows = (rows + 15) / 16 * 16;
    std::unique_ptr<uint8_t[]> map(new (std::nothrow) uint8_t[static_cast<std::size_t>(pitch * mapRows)]);
    std::unique_ptr<RowSpan[]> span(new (std::nothrow) RowSpan[static_cast<std::size_t>(rows)]);
    if (!map || !span) {
        RenderWaveReference(dst, a, b, params);
        return;
    }
    const WaveDsp& dsp = ResolvedDsp<WaveDsp, InitWaveDsp>();
    uint8_t weight[2 * kMaxHalf];
    uint8_t chroma[kMaxHalf];

    // Luma and then chroma, each down the frame, so that few streams run at
    // once: every row of the disc is blended whole, with weight 255 (A's
    // sample exactly) outside its span, which costs less than copying A
    // around the span once the frame outgrows the caches. The bottom half's
    // luma rows are blended band by band as soon as their weights are done,
    // while those are still in the cache.
    const bool streams = StreamsOutput(dst);
    const WeightedBlendRowFn blend = streams ? dsp.blend_row_stream : dsp.blend_row;
    const CopyDsp& copies = ResolvedDsp<CopyDsp, InitCopyDsp>();
    const Planes p{{dst->planeY, dst->planeU, dst->planeV},
                   {a->planeY, a->planeU, a->planeV},
                   {b->planeY, b->planeU, b->planeV},
                   streams ? copies.copy_row_stream : copies.copy_row};
    // The span of row y: columns first .. last, whose weights are those of
    // |dx| <= c; its mirror images mx = 2 cx - x of columns first .. cx - 1
    // that lie in the frame (cx itself has none).
    struct Span {
        int32_t dy, c, first, last;
    };
    const auto spanOf = [&](int32_t y) {
        const int32_t dy = y < cy ? cy - y : y - cy;
        const int32_t c = span[dy].reach;
        const int32_t first = cx - c;
        return Span{dy, c, first, 2 * cx - first < width - 1 ? 2 * cx - first : width - 1};
    };
    const auto lumaRow = [&](int32_t y) {
        const Span s = spanOf(y);
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * pitchY;
        if (span[s.dy].fromB) {
            CopyRow(p, 0, offset, s.first, s.last - s.first + 1, pitchY);
            return;
        }
        const uint8_t* row = map.get() + s.dy * pitch;
        std::memset(weight, 255, static_cast<std::size_t>(s.first));
        dsp.reverse_row(weight + s.first, row, s.c + 1);
        std::memcpy(weight + cx + 1, row + 1, static_cast<std::size_t>(s.last - cx));
        std::memset(weight + s.last + 1, 255, static_cast<std::size_t>(width - 1 - s.last));
        BlendRow(blend, p, 0, offset, weight, width, pitchY);
    };
    CopyRowsOfA(p, 0, pitchY, 0, top);

    // A weight depends on d2 = dx * dx + dy * dy alone, so the pixels with
    // dx < dy take theirs from row dx, column dy, turned over 16 x 16 blocks
    // at a time: the rows of each band of 16 first get the blocks left of the
    // band's diagonal block from the bands above, then compute their own
    // weights, then take the lower half of the diagonal block from its upper
    // half. That holds for the rows and columns 0 .. octantMax, where the
    // row nearer the centre always reaches the column asked for; farther
    // rows compute all their weights. A transposed block also carries bytes
    // of no pixel, which land where no pixel reads them.
    const int32_t octantMax = rows - 1 < columns - 1 ? rows - 1 : columns - 1;
    for (int32_t band = 0; band < rows; band += 16) {
        if (band <= octantMax)
            for (int32_t block = 0; block < band; block += 16)
                dsp.transpose16(map.get() + band * pitch + block, pitch, map.get() + block * pitch + band, pitch);
        const int32_t bandEnd = band + 16 < rows ? band + 16 : rows;
        for (int32_t dy = band; dy < bandEnd; ++dy) {
            const int32_t dy2 = dy * dy;
            // The pixels of this row inside the disc: |dx| <= dxMax.
            int32_t dxMax = static_cast<int32_t>(std::sqrt(static_cast<double>(r2 - dy2 - 1)));
            while (dxMax > 0 && dxMax * dxMax + dy2 >= r2) --dxMax;
            while ((dxMax + 1) * (dxMax + 1) + dy2 < r2) ++dxMax;
            const int32_t c = dxMax < columns - 1 ? dxMax : columns - 1;
            uint8_t* row = map.get() + dy * pitch;
            // |1 - sin| <= 2, so the value before rounding is at most
            // 2 * |slope| * w, give or take a few ulps; below 0.5 every
            // weight of the row is 0. So it is from the disc's centre as the
            // wave fades out, and over the whole disc at its end.
            const double wRow = std::sqrt(static_cast<double>(c) * c + static_cast<double>(dy2));
            span[dy] = {c, 2.0 * std::fabs(shape.slope) * wRow < 0.49};
            if (span[dy].fromB) {
                std::memset(row, 0, static_cast<std::size_t>(c) + 1);
                continue;
            }
            const int32_t from = dy > octantMax ? 0 : dy < c + 1 ? dy : c + 1;
            if (from > c) continue;
            // A weight is even in dx, so starting from dx = -from gives the
            // weights of |dx| = from .. c in the map's order.
            dsp.weights(row + from, c - from + 1, -from, dy2, shape);
        }
        for (int32_t dy = band + 1; dy < bandEnd && dy <= octantMax; ++dy)
            for (int32_t dx = band; dx < dy && dx <= span[dy].reach; ++dx) map[dy * pitch + dx] = map[dx * pitch + dy];
        for (int32_t dy = band; dy < bandEnd && cy + dy <= bottom; ++dy) lumaRow(cy + dy);
    }

    // Then the top half's luma rows, downward.
    for (int32_t y = top; y < cy; ++y) lumaRow(y);
    CopyRowsOfA(p, 0, pitchY, bottom + 1, height - bottom - 1);

    // Chroma row j is the disc's when luma row 2 j is, and takes the weights
    // of its even columns m = x / 2 from begin to end. Their distances
    // |cx - 2 m| have the parity of cx, so they are every other weight of the
    // map from dx = parity: reversed left of cx, in order right of it.
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaRows = ChromaRows(height);
    const int32_t chromaTop = (top + 1) / 2;
    const int32_t chromaBottom = bottom / 2;
    const int32_t half = cx / 2;
    const int32_t parity = cx % 2;
    for (int plane = 1; plane < 3; ++plane) CopyRowsOfA(p, plane, pitchUV, 0, chromaTop);
    for (int32_t j = chromaTop; j <= chromaBottom; ++j) {
        const Span s = spanOf(2 * j);
        const int32_t begin = (s.first + 1) / 2;
        const int32_t end = s.last / 2;
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(j) * pitchUV;
        if (span[s.dy].fromB) {
            for (int plane = 1; plane < 3; ++plane) CopyRow(p, plane, offset, begin, end - begin + 1, pitchUV);
            continue;
        }
        // Columns begin .. half lie left of cx or on it, half + 1 .. end right.
        const int32_t left = half - begin + 1;
        const int32_t right = end - half;
        const int32_t count = left > 1 - parity + right ? left : 1 - parity + right;
        if (count > 0) dsp.even_bytes(weight, map.get() + s.dy * pitch + parity, count);
        std::memset(chroma, 255, static_cast<std::size_t>(begin));
        dsp.reverse_row(chroma + begin, weight, left);
        std::memcpy(chroma + half + 1, weight + 1 - parity, static_cast<std::size_t>(right));
        std::memset(chroma + end + 1, 255, static_cast<std::size_t>(chromaWidth - 1 - end));
        for (int plane = 1; plane < 3; ++plane) BlendRow(blend, p, plane, offset, chroma, chromaWidth, pitchUV);
    }
    for (int plane = 1; plane < 3; ++plane)
        CopyRowsOfA(p, plane, pitchUV, chromaBottom + 1, chromaRows - chromaBottom - 1);
    if (streams) StreamFence();
}

}  // namespace segue
