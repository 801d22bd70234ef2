// The steps that WebAssembly's row kernels (fade_kernels_wasm.cpp,
// wave_kernels_wasm.cpp) share, in its own 128-bit instructions. Everything
// here has internal linkage, as in row_vectors_x86.h.
#ifndef SEGUE_TRANSITIONS_ROW_VECTORS_WASM_H
#define SEGUE_TRANSITIONS_ROW_VECTORS_WASM_H

#include <wasm_simd128.h>

namespace segue {
namespace {

// x / 255 for 0 <= x <= 65025, truncating: (x + (x >> 8) + 1) >> 8, exact
// over that range; the rounding average takes the sum and its first shift
// within 16 bits (the kernel tests try every sample pair, with every weight
// on each side).
inline v128_t Div255(v128_t x) {
    return wasm_u16x8_shr(wasm_u16x8_avgr(x, wasm_u16x8_shr(x, 8)), 7);
}

}  // namespace
}  // namespace segue

#endif
