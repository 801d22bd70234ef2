// The wave's kernels, portable versions, and their dispatch table.
#include <cmath>
#include <cstddef>

#include "transitions/cpu.h"
#include "transitions/sample_math.h"
#include "transitions/wave_kernels.h"

namespace segue {

// Computes the wave's per-pixel blend weights, applies them to rows of bytes, and picks the kernel
// set for the CPU. WaveWeights_c is the reference: the vector weight kernels hand it whole calls
// that WaveWeightsFastDomain rejects and single pixels too near a rounding boundary, so the order
// of its floating-point operations must stay as it is. InitWaveDsp must fill a table before its
// kernels are called through it.
void WaveWeights_c(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t dx = dx0 - i;
        const int32_t d2 = dx * dx + dy2;
        const double w = std::sqrt(static_cast<double>(d2));
        int32_t a = RoundToInt(((1 - std::sin(shape.phase - shape.k * w)) * shape.slope) * w);
        if (a > 255) a = 255;
        if (a <= 0) a = 0;
        weight[i] = static_cast<uint8_t>(a);
    }
}

bool WaveWeightsFastDomain(int32_t dxFar, int32_t dy2, const WaveShape& shape) {
    if (!std::isfinite(shape.phase) || !std::isfinite(shape.k) || !std::isfinite(shape.slope)) return false;
    // The farthest pixel of the call bounds w for all of them.
    const double wMax = std::sqrt(static_cast<double>(dxFar) * dxFar + static_cast<double>(dy2));
    // Negated so that a NaN, as from a negative dy2, fails the test too.
    if (!(std::fabs(shape.phase) + std::fabs(shape.k) * wMax < 524288.0)) return false;
    // Keeps v + 0.5 within about 2049, as the vector kernels' rounding and error bound assume.
    return std::fabs(shape.slope) * wMax <= 1024.0;
}

void WeightedBlendRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t w = weight[i];
        // The sum peaks at 65025 and the division truncates: w = 128, a = 200, b = 100 gives 38300
        // / 255 = 150. Weight 255 yields a exactly, 0 yields b.
        dst[i] = static_cast<uint8_t>((w * a[i] + (255 - w) * b[i]) / 255);
    }
}

void ReverseRow_c(uint8_t* dst, const uint8_t* src, int32_t n) {
    // dst must not be src: the second half would read bytes already overwritten.
    for (int32_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

void EvenBytes_c(uint8_t* dst, const uint8_t* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = src[2 * i];
}

void Transpose16_c(uint8_t* dst, std::ptrdiff_t dstPitch, const uint8_t* src, std::ptrdiff_t srcPitch) {
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) dst[i * dstPitch + j] = src[j * srcPitch + i];
}

// Raised one instruction set at a time, as the other tables are.
void InitWaveDsp(WaveDsp& dsp, uint32_t flags) {
    // Every entry gets a portable kernel first, so an early return below leaves a complete table.
    dsp.weights = WaveWeights_c;
    dsp.blend_row = WeightedBlendRow_c;
    dsp.blend_row_stream = WeightedBlendRow_c;
    dsp.reverse_row = ReverseRow_c;
    dsp.even_bytes = EvenBytes_c;
    dsp.transpose16 = Transpose16_c;
#if SEGUE_X86_KERNELS || SEGUE_WASM_SIMD_KERNELS
    if (!(flags & kCpuFlagSse2)) return;
    dsp.weights = WaveWeights_sse2;
    dsp.blend_row = WeightedBlendRow_sse2;
    dsp.blend_row_stream = WeightedBlendRowStream_sse2;
    dsp.reverse_row = ReverseRow_sse2;
    dsp.even_bytes = EvenBytes_sse2;
    dsp.transpose16 = Transpose16_sse2;
#endif
#if SEGUE_WASM_SIMD_KERNELS
    // At the same level, kernels of WebAssembly's own where the SSE2
    // headers' emulation is slow.
    dsp.weights = WaveWeights_wasm;
    dsp.blend_row = WeightedBlendRow_wasm;
    dsp.blend_row_stream = WeightedBlendRow_wasm;
#endif
#if SEGUE_X86_KERNELS
    if (!(flags & kCpuFlagAvx2)) return;
    dsp.weights = WaveWeights_avx2;
    dsp.blend_row = WeightedBlendRow_avx2;
    dsp.blend_row_stream = WeightedBlendRowStream_avx2;
    dsp.reverse_row = ReverseRow_avx2;
    // transpose16 keeps its SSE2 kernel at this level.
    dsp.even_bytes = EvenBytes_avx2;
    if (!(flags & kCpuFlagFma)) return;
    // Reached only with AVX2 also present, which this kernel needs.
    dsp.weights = WaveWeights_fma;
#endif
    (void)flags;
}

}  // namespace segue
