// The wave's weights and weighted blend with WebAssembly's 128-bit vectors;
// see wave_kernels.h. Through emscripten's SSE2 headers the SSE2 kernels'
// truncating conversion runs lane by lane in scalar code and their high
// multiplies take a shuffle each; these are the same steps in WebAssembly's
// own instructions. WebAssembly has no non-temporal stores, so the table's
// stream kernel is the blend itself.
#include <wasm_simd128.h>

#include <cstdint>
#include <cstring>

#include "transitions/row_vectors_wasm.h"
#include "transitions/wave_kernels.h"
#include "transitions/wave_kernels_sine.h"
#include "transitions/wave_weights_walk.h"

namespace segue {

namespace {

// w * a + (255 - w) * b is at most 65025, so 16-bit lanes hold it, and
// Div255 (row_vectors_wasm.h) takes all of that range.
inline void StoreWeighted(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight) {
    const v128_t va = wasm_v128_load(a);
    const v128_t vb = wasm_v128_load(b);
    const v128_t vw = wasm_v128_load(weight);
    const v128_t rest = wasm_i8x16_sub(wasm_i8x16_splat(static_cast<int8_t>(0xFF)), vw);
    const v128_t lo = Div255(wasm_i16x8_add(wasm_u16x8_extmul_low_u8x16(va, vw), wasm_u16x8_extmul_low_u8x16(vb, rest)));
    const v128_t hi = Div255(wasm_i16x8_add(wasm_u16x8_extmul_high_u8x16(va, vw), wasm_u16x8_extmul_high_u8x16(vb, rest)));
    wasm_v128_store(dst, wasm_u8x16_narrow_i16x8(lo, hi));
}

}  // namespace

void WeightedBlendRow_wasm(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* weight, int32_t n) {
    if (n < 16) {
        WeightedBlendRow_c(dst, a, b, weight, n);
        return;
    }
    int32_t i = 0;
    for (; i <= n - 16; i += 16) StoreWeighted(dst + i, a + i, b + i, weight + i);
    // The last vector placed to end at n, as in the SSE2 kernel.
    if (i < n) StoreWeighted(dst + n - 16, a + n - 16, b + n - 16, weight + n - 16);
}

// The SSE2 kernel's steps, four pixels a group as two vectors of two lanes,
// in the walk of wave_weights_walk.h; the error bound is derived in
// wave_kernels_sine.h.
namespace {

inline v128_t Set(double v) { return wasm_f64x2_splat(v); }

inline v128_t Sin(v128_t x) {
    const v128_t shifted = wasm_f64x2_add(wasm_f64x2_mul(x, Set(wave_sine::kOneOverPi)), Set(wave_sine::kShifter));
    const v128_t n = wasm_f64x2_sub(shifted, Set(wave_sine::kShifter));
    const v128_t r = wasm_f64x2_sub(wasm_f64x2_sub(x, wasm_f64x2_mul(n, Set(wave_sine::kPiHi))),
                                    wasm_f64x2_mul(n, Set(wave_sine::kPiLo)));
    const v128_t z = wasm_f64x2_mul(r, r);
    v128_t p = wasm_f64x2_add(Set(wave_sine::kT9), wasm_f64x2_mul(z, Set(wave_sine::kT11)));
    p = wasm_f64x2_add(Set(wave_sine::kT7), wasm_f64x2_mul(z, p));
    p = wasm_f64x2_add(Set(wave_sine::kT5), wasm_f64x2_mul(z, p));
    p = wasm_f64x2_add(Set(wave_sine::kT3), wasm_f64x2_mul(z, p));
    const v128_t sinr = wasm_f64x2_add(r, wasm_f64x2_mul(wasm_f64x2_mul(r, z), p));
    // Odd n flips the sign: bit 0 of n moved to the sign bit.
    return wasm_v128_xor(sinr, wasm_i64x2_shl(shifted, 63));
}

struct Lanes {
    v128_t weight;  // truncated values in the low two 32-bit lanes, before the limits 0 .. 255
    uint32_t near;  // lanes too near a rounding boundary
};

inline Lanes Weights2(v128_t dx, v128_t phase, v128_t k, v128_t slope, v128_t dy2, v128_t threshold) {
    const v128_t w = wasm_f64x2_sqrt(wasm_f64x2_add(wasm_f64x2_mul(dx, dx), dy2));
    const v128_t s = Sin(wasm_f64x2_sub(phase, wasm_f64x2_mul(k, w)));
    const v128_t t = wasm_f64x2_add(wasm_f64x2_mul(wasm_f64x2_mul(wasm_f64x2_sub(Set(1.0), s), slope), w), Set(0.5));
    const v128_t nearest = wasm_f64x2_sub(wasm_f64x2_add(t, Set(wave_sine::kShifter)), Set(wave_sine::kShifter));
    const uint32_t near = wasm_i64x2_bitmask(wasm_f64x2_lt(wasm_f64x2_abs(wasm_f64x2_sub(t, nearest)), threshold));
    // |t| <= 2049 within the domain, where the saturating conversion
    // truncates as the SSE2 one does.
    return {wasm_i32x4_trunc_sat_f64x2_zero(t), near};
}

// Four pixels, as the walk of wave_weights_walk.h takes them.
struct Group4 {
    static constexpr int32_t kLanes = 4;
    v128_t phase, k, slope, dy2, threshold;
    Group4(const WaveShape& shape, const WeightsCall& call)
        : phase(Set(shape.phase)), k(Set(shape.k)), slope(Set(shape.slope)), dy2(Set(call.dy2)),
          threshold(Set(call.threshold)) {}
    uint32_t operator()(uint8_t* bytes, int32_t dx) const {
        const v128_t dxLo = wasm_f64x2_make(dx, dx - 1.0);
        const Lanes lo = Weights2(dxLo, phase, k, slope, dy2, threshold);
        const Lanes hi = Weights2(wasm_f64x2_sub(dxLo, Set(2.0)), phase, k, slope, dy2, threshold);
        // Signed saturation to 16 bits, then unsigned to 8: RoundToInt's
        // value limited to 0 .. 255.
        const v128_t words =
            wasm_i16x8_narrow_i32x4(wasm_i64x2_shuffle(lo.weight, hi.weight, 0, 2), wasm_i32x4_splat(0));
        const uint32_t packed =
            static_cast<uint32_t>(wasm_i32x4_extract_lane(wasm_u8x16_narrow_i16x8(words, words), 0));
        std::memcpy(bytes, &packed, 4);
        return lo.near | (hi.near << 2);
    }
};

}  // namespace

void WaveWeights_wasm(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    WaveWeightsVector<Group4>(weight, n, dx0, dy2, shape);
}

}  // namespace segue
