// The wave's kernels: the _c versions and the dispatch table in
// wave_kernels_c.cpp, the vector versions in wave_kernels_sse2.cpp,
// wave_kernels_avx2.cpp and (the weights with fused multiply-adds)
// wave_kernels_fma.cpp, and for WebAssembly's SIMD module (the weights and
// the blend) wave_kernels_wasm.cpp. The x86 row kernels have one body,
// wave_kernels_x86.h, whose rows end as WalkRow in row_vectors_x86.h says:
// a last vector placed to end at the row's end, the _c kernel for rows
// shorter than one vector.
// Must stay free of inline code: it is included by units built with -mavx2,
// and an inline function emitted there could be picked by the linker for
// callers that run on any CPU.
#ifndef SEGUE_TRANSITIONS_WAVE_KERNELS_H
#define SEGUE_TRANSITIONS_WAVE_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace segue {

// The wave's blend with a weight per sample: dst[i] = (w * a[i] + (255 - w)
// * b[i]) / 255, truncating, with w = weight[i] (0 .. 255); dst overlaps
// none of the others.
using WeightedBlendRowFn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight,
                                    int32_t n);

// dst[i] = src[n - 1 - i] for 0 <= i < n; the two do not overlap. The
// wave's weights mirrored into the right half of the disc.
using ReverseRowFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);

// dst[i] = src[2 i] for 0 <= i < n, reading src[0 .. 2 n - 2] only; the two
// do not overlap. The wave's weights at the even columns, for chroma.
using EvenBytesFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);

// dst[i * dstPitch + j] = src[j * srcPitch + i] for 0 <= i, j < 16: a block
// of the wave's weights turned over its diagonal; the two do not overlap.
using Transpose16Fn = void (*)(uint8_t* dst, std::ptrdiff_t dstPitch, const uint8_t* src, std::ptrdiff_t srcPitch);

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

// blend_row_stream gives blend_row's bytes with non-temporal stores, for
// outputs that will not be read back soon; the renderer calls StreamFence()
// (output_streaming.h) before it returns.
struct WaveDsp {
    WaveWeightsFn weights;
    WeightedBlendRowFn blend_row;
    WeightedBlendRowFn blend_row_stream;
    ReverseRowFn reverse_row;
    EvenBytesFn even_bytes;
    Transpose16Fn transpose16;
};
void InitWaveDsp(WaveDsp& dsp, uint32_t flags);

void WaveWeights_c(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);
void WaveWeights_sse2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);
void WaveWeights_avx2(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);
void WaveWeights_fma(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);
void WaveWeights_wasm(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape);

void WeightedBlendRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRow_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRow_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRow_wasm(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRowStream_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);
void WeightedBlendRowStream_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n);

void ReverseRow_c(uint8_t* dst, const uint8_t* src, int32_t n);
void ReverseRow_sse2(uint8_t* dst, const uint8_t* src, int32_t n);
void ReverseRow_avx2(uint8_t* dst, const uint8_t* src, int32_t n);

void EvenBytes_c(uint8_t* dst, const uint8_t* src, int32_t n);
void EvenBytes_sse2(uint8_t* dst, const uint8_t* src, int32_t n);
void EvenBytes_avx2(uint8_t* dst, const uint8_t* src, int32_t n);

void Transpose16_c(uint8_t* dst, std::ptrdiff_t dstPitch, const uint8_t* src, std::ptrdiff_t srcPitch);
void Transpose16_sse2(uint8_t* dst, std::ptrdiff_t dstPitch, const uint8_t* src, std::ptrdiff_t srcPitch);

}  // namespace segue

#endif
