// The cross-fade's row kernel with WebAssembly's 128-bit vectors; see
// fade_kernels.h. Through emscripten's SSE2 headers the SSE2 kernel's high
// multiplies become two widening multiplies and a shuffle each; here each
// quotient comes from the 16-bit product itself. WebAssembly has no
// non-temporal stores, so the table's stream kernel is this one too.
#include <wasm_simd128.h>

#include <cstdint>

#include "transitions/fade_kernels.h"
#include "transitions/row_vectors_wasm.h"

namespace segue {

namespace {

// Each quotient (Div255, row_vectors_wasm.h) below 256, their sum below
// 512; the narrowing saturates it to min(255, sum).
inline v128_t Blend(const uint8_t* a, const uint8_t* b, v128_t wa, v128_t wb) {
    const v128_t va = wasm_v128_load(a);
    const v128_t vb = wasm_v128_load(b);
    const v128_t lo = wasm_i16x8_add(Div255(wasm_u16x8_extmul_low_u8x16(va, wa)),
                                     Div255(wasm_u16x8_extmul_low_u8x16(vb, wb)));
    const v128_t hi = wasm_i16x8_add(Div255(wasm_u16x8_extmul_high_u8x16(va, wa)),
                                     Div255(wasm_u16x8_extmul_high_u8x16(vb, wb)));
    return wasm_u8x16_narrow_i16x8(lo, hi);
}

}  // namespace

void BlendRow_wasm(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    const v128_t va = wasm_i8x16_splat(static_cast<int8_t>(wa));
    const v128_t vb = wasm_i8x16_splat(static_cast<int8_t>(wb));
    if (n < 16) {
        BlendRow_c(dst, a, b, n, wa, wb);
        return;
    }
    // Bounds as n - W, which cannot overflow for rows near INT32_MAX.
    int32_t i = 0;
    // Two vectors a step: the engines do not unroll loops themselves.
    if (n >= 32)
        for (; i <= n - 32; i += 32) {
            wasm_v128_store(dst + i, Blend(a + i, b + i, va, vb));
            wasm_v128_store(dst + i + 16, Blend(a + i + 16, b + i + 16, va, vb));
        }
    if (i <= n - 16) {
        wasm_v128_store(dst + i, Blend(a + i, b + i, va, vb));
        i += 16;
    }
    // The tail as one vector ending at n, as the x86 rows end: it writes
    // some samples again with the same values, since no destination plane
    // overlaps A or B.
    if (i < n) wasm_v128_store(dst + n - 16, Blend(a + n - 16, b + n - 16, va, vb));
}

}  // namespace segue
