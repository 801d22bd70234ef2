// Kernel signatures and dispatch tables of the renderers. Each family lives
// in NAME_kernels_c.cpp (the portable versions and the dispatch table) beside
// NAME_kernels_sse2.cpp, NAME_kernels_avx2.cpp (and for the wave
// NAME_kernels_fma.cpp), each compiled with that instruction set alone and
// only called when the CPU has it. Vector kernels finish their tails through
// the _c kernel.
// This header must stay free of inline code: it is included by units built
// with -mavx2, and an inline function emitted there could be picked by the
// linker for callers that run on any CPU.
#ifndef SEGUE_TRANSITIONS_KERNELS_H
#define SEGUE_TRANSITIONS_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace segue {

// dst[i] = min(255, a[i] * wa / 255 + b[i] * wb / 255) for 0 <= i < n, each
// quotient truncated; 0 <= wa, wb <= 255. The cross-fade's sample rule, and
// with weights 127 and 128 the drop's seam.
using BlendRowFn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);

// dst[i] = mask[i] ? a[i] : b[i] for 0 <= i < n, where every mask byte is
// 0x00 or 0xFF.
using SelectRowFn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

// The wave's blend with a weight per sample: dst[i] = (w * a[i] + (255 - w)
// * b[i]) / 255, truncating, with w = weight[i] (0 .. 255).
using WeightedBlendRowFn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight,
                                    int32_t n);

// dst[i] = src[n - 1 - i] for 0 <= i < n; the two do not overlap. The
// wave's weights mirrored into the right half of the disc.
using ReverseRowFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);

// dst[i] = src[2 i] for 0 <= i < n, reading src[0 .. 2 n - 2] only; the two
// do not overlap. The wave's weights at the even columns, for chroma.
using EvenBytesFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);

// dst[i] = src[i] for 0 <= i < n.
using CopyRowFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);

// Per-frame constants of the wave's weight.
struct WaveShape {
    double phase;
    double k;
    double slope;
};

// Weights of the wave for the n pixels at horizontal distances dx0, dx0 - 1,
// ..., dx0 - n + 1 from the centre column, on a row at squared vertical
// distance dy2; every such pixel lies inside the disc. weight[i] receives the
// weight of A, limited to 0 .. 255, exactly as the scalar formula with
// std::sin gives it.
using WaveWeightsFn = void (*)(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);

// Whether the vector sine's error bound holds for the pixels of a call whose
// farthest pixel from the centre column lies at horizontal distance dxFar
// (finite constants, |phase - k * w| below 2^19, |slope * w| at most 1024);
// the vector kernels hand other calls to WaveWeights_c.
bool WaveWeightsFastDomain(int32_t dxFar, int32_t dy2, const WaveShape& shape);

// The _stream kernels give the same bytes with non-temporal stores, for
// outputs that will not be read back soon; the renderer calls StreamFence()
// (dispatch.h) before it returns. Their heads (up to the destination's first
// aligned vector) and tails go through the _c kernels.
struct FadeDsp {
    BlendRowFn blend_row;
    BlendRowFn blend_row_stream;
};

struct SelectDsp {
    SelectRowFn select_row;
    SelectRowFn select_row_stream;
    CopyRowFn copy_row_stream;
};

struct WaveDsp {
    WaveWeightsFn weights;
    WeightedBlendRowFn blend_row;
    WeightedBlendRowFn blend_row_stream;
    ReverseRowFn reverse_row;
    EvenBytesFn even_bytes;
};

void InitFadeDsp(FadeDsp& dsp, uint32_t flags);
void InitSelectDsp(SelectDsp& dsp, uint32_t flags);
void InitWaveDsp(WaveDsp& dsp, uint32_t flags);

void BlendRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);
void BlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);
void BlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);

void BlendRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);
void BlendRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb);

void SelectRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

void SelectRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);
void SelectRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n);

void CopyRow_c(uint8_t* dst, const uint8_t* src, int32_t n);
void CopyRowStream_sse2(uint8_t* dst, const uint8_t* src, int32_t n);
void CopyRowStream_avx2(uint8_t* dst, const uint8_t* src, int32_t n);

void WaveWeights_c(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);
void WaveWeights_sse2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);
void WaveWeights_avx2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);
void WaveWeights_fma(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);

void WeightedBlendRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);

void ReverseRow_c(uint8_t* dst, const uint8_t* src, int32_t n);
void ReverseRow_sse2(uint8_t* dst, const uint8_t* src, int32_t n);
void ReverseRow_avx2(uint8_t* dst, const uint8_t* src, int32_t n);

void EvenBytes_c(uint8_t* dst, const uint8_t* src, int32_t n);
void EvenBytes_sse2(uint8_t* dst, const uint8_t* src, int32_t n);
void EvenBytes_avx2(uint8_t* dst, const uint8_t* src, int32_t n);

}  // namespace segue

#endif
