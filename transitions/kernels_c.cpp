// The portable kernels, and the dispatch tables raised from them.
#include <cmath>

#include "transitions/cpu.h"
#include "transitions/kernels.h"
#include "transitions/sample_math.h"

namespace segue {

// Plain per-sample loops for the row operations, and the functions that fill the tables they are
// called through. Each Init function sets the loops first, then overwrites entries as the flags
// allow, so an early return keeps the last level reached. For the wave, weights are computed per
// pixel, mirrored, thinned to even columns for chroma, and then used by the weighted blend. The
// loops keep no state and write nothing when n is zero or negative.
void BlendRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    for (int32_t i = 0; i < n; ++i) {
        // Two divisions, not one: samples 1 and 1 with weights 127 and 128 give 0 + 0, where
        // dividing the sum 255 would give 1.
        const int32_t v = a[i] * wa / 255 + b[i] * wb / 255;
        dst[i] = static_cast<uint8_t>(v < 255 ? v : 255);
    }
}

void ReverseRow_c(uint8_t* dst, const uint8_t* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

void EvenBytes_c(uint8_t* dst, const uint8_t* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = src[2 * i];
}

void SelectRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    // The mask works bit by bit, so a byte other than 0x00 or 0xFF would mix bits of both samples.
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] & mask[i]) | (b[i] & ~mask[i]));
}

void WaveWeights_c(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t dx = dx0 - i;
        // Computed in int32, so the caller's distances must keep the sum below 2^31.
        const int32_t d2 = dx * dx + dy2;
        const double w = std::sqrt(static_cast<double>(d2));
        // The factor 1 - sin runs from 0 to 2: with slope * w at 200 the product can reach 400,
        // which is cut to 255.
        int32_t a = RoundToInt(((1 - std::sin(shape.phase - shape.k * w)) * shape.slope) * w);
        if (a > 255) a = 255;
        if (a <= 0) a = 0;
        weight[i] = static_cast<uint8_t>(a);
    }
}

bool WaveWeightsFastDomain(int32_t dx0, int32_t dy2, const WaveShape& shape) {
    if (!std::isfinite(shape.phase) || !std::isfinite(shape.k) || !std::isfinite(shape.slope)) return false;
    // The farthest pixel of the call bounds w for all of them.
    const double wMax = std::sqrt(static_cast<double>(dx0) * dx0 + static_cast<double>(dy2));
    // |phase| + |k| * wMax is at least |phase - k * w| for every pixel of the call. The negated
    // test also turns away NaN.
    if (!(std::fabs(shape.phase) + std::fabs(shape.k) * wMax < 524288.0)) return false;
    return std::fabs(shape.slope) * wMax <= 1024.0;
}

void WeightedBlendRow_c(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t w = weight[i];
        // The weights add up to 255, so the sum is at most 65025 and the quotient needs no cap.
        dst[i] = static_cast<uint8_t>((w * a[i] + (255 - w) * b[i]) / 255);
    }
}

// Each table starts from the C kernels and is raised one instruction set at
// a time; a level is only reached when every level below it is allowed.
void InitFadeDsp(FadeDsp& dsp, uint32_t flags) {
    dsp.blend_row = BlendRow_c;
#if SEGUE_X86_KERNELS
    if (!(flags & kCpuFlagSse2)) return;
    dsp.blend_row = BlendRow_sse2;
    if (!(flags & kCpuFlagAvx2)) return;
    dsp.blend_row = BlendRow_avx2;
#else
    (void)flags;
#endif
}

void InitSelectDsp(SelectDsp& dsp, uint32_t flags) {
    dsp.select_row = SelectRow_c;
#if SEGUE_X86_KERNELS
    if (!(flags & kCpuFlagSse2)) return;
    dsp.select_row = SelectRow_sse2;
    if (!(flags & kCpuFlagAvx2)) return;
    dsp.select_row = SelectRow_avx2;
#else
    (void)flags;
#endif
}

void InitWaveDsp(WaveDsp& dsp, uint32_t flags) {
    dsp.weights = WaveWeights_c;
    dsp.blend_row = WeightedBlendRow_c;
    dsp.reverse_row = ReverseRow_c;
    dsp.even_bytes = EvenBytes_c;
#if SEGUE_X86_KERNELS
    if (!(flags & kCpuFlagSse2)) return;
    dsp.weights = WaveWeights_sse2;
    dsp.blend_row = WeightedBlendRow_sse2;
    dsp.reverse_row = ReverseRow_sse2;
    dsp.even_bytes = EvenBytes_sse2;
    if (!(flags & kCpuFlagAvx2)) return;
    dsp.weights = WaveWeights_avx2;
    dsp.blend_row = WeightedBlendRow_avx2;
    dsp.reverse_row = ReverseRow_avx2;
    dsp.even_bytes = EvenBytes_avx2;
    // FMA replaces the weights kernel alone; the other entries stay at AVX2.
    if (!(flags & kCpuFlagFma)) return;
    dsp.weights = WaveWeights_fma;
#else
    (void)flags;
#endif
}

}  // namespace segue
