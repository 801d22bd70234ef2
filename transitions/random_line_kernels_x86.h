// The body of the random lines' x86 select kernels, written once in the
// vector operations of row_vectors_x86.h and instantiated by
// random_line_kernels_sse2.cpp and random_line_kernels_avx2.cpp, each built
// with its own flags. Everything here has internal linkage.
#ifndef SEGUE_TRANSITIONS_RANDOM_LINE_KERNELS_X86_H
#define SEGUE_TRANSITIONS_RANDOM_LINE_KERNELS_X86_H

#include <cstdint>

#include "transitions/random_line_kernels.h"
#include "transitions/row_vectors_x86.h"

namespace segue {
namespace {

template <class Ops, bool kStream>
void SelectRowX86(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t n) {
    if (n < Ops::kBytes) {
        SelectRow_c(dst, a, b, mask, n);
        return;
    }
    WalkRow<Ops, kStream>(dst, n, [&](int32_t i) {
        const typename Ops::V m = Ops::Load(mask + i);
        return Ops::Or(Ops::And(m, Ops::Load(a + i)), Ops::AndNot(m, Ops::Load(b + i)));
    });
}

}  // namespace
}  // namespace segue

#endif
