// The body of the cross-fade's x86 row kernels, written once in the vector
// operations of row_vectors_x86.h and instantiated by fade_kernels_sse2.cpp
// and fade_kernels_avx2.cpp, each built with its own flags. Everything here
// has internal linkage.
#ifndef SEGUE_TRANSITIONS_FADE_KERNELS_X86_H
#define SEGUE_TRANSITIONS_FADE_KERNELS_X86_H

#include <cstdint>

#include "transitions/fade_kernels.h"
#include "transitions/row_vectors_x86.h"

namespace segue {
namespace {

// s * w / 255 for every sample s, truncating, as one high multiply by
// M = ceil(w * 65536 / 255): s * M / 65536 exceeds s * w / 255 by less than
// 255 / 65536 < 1 / 255, too little to reach the next whole number from a
// quotient whose fraction is at most 254 / 255. M fits 16 bits for w < 255;
// w = 255 takes the sample itself (M 0, `whole` all ones). The kernel tests
// try every sample pair at every weight pair.
template <class Ops>
struct Term {
    using V = typename Ops::V;
    V m, whole;
    explicit Term(int32_t w)
        : m(Ops::Splat16(w >= 255 ? 0 : (w * 65536 + 254) / 255)), whole(Ops::Splat8(w >= 255 ? 0xFF : 0)) {}
    // Even bytes as 16-bit lanes; odd ones from their lanes' high bytes, as
    // floor(floor(s * 256 * M / 65536) / 256) = floor(s * M / 65536).
    // Only a weight of 255 needs `whole`; kWhole false leaves it out.
    template <bool kWhole>
    V Of(V v) const {
        const V low = Ops::Splat16(0x00FF);
        const V even = Ops::MulHiU16(Ops::And(v, low), m);
        const V odd = Ops::AndNot(low, Ops::MulHiU16(Ops::AndNot(low, v), m));
        const V q = Ops::Or(even, odd);
        return kWhole ? Ops::Or(q, Ops::And(v, whole)) : q;
    }
};

// The two quotients added with unsigned saturation: min(255, sum).
template <class Ops, bool kWhole, bool kStream>
void BlendWalk(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, const Term<Ops>& ta, const Term<Ops>& tb) {
    WalkRow<Ops, kStream>(dst, n, [&](int32_t i) {
        return Ops::AddSatU8(ta.template Of<kWhole>(Ops::Load(a + i)), tb.template Of<kWhole>(Ops::Load(b + i)));
    });
}

template <class Ops, bool kStream>
void BlendRowX86(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
    if (n < Ops::kBytes) {
        BlendRow_c(dst, a, b, n, wa, wb);
        return;
    }
    const Term<Ops> ta(wa), tb(wb);
    if (wa < 255 && wb < 255) {
        BlendWalk<Ops, false, kStream>(dst, a, b, n, ta, tb);
    } else {
        BlendWalk<Ops, true, kStream>(dst, a, b, n, ta, tb);
    }
}

}  // namespace
}  // namespace segue

#endif
