// Run-time choice of kernels: one table of function pointers per transition,
// filled with the portable C kernels and then raised level by level for the
// CPU flags allowed.
#ifndef SEGUE_TRANSITIONS_DISPATCH_H
#define SEGUE_TRANSITIONS_DISPATCH_H

#include <cstdint>

#include "transitions/cpu.h"

namespace segue {

// The table of `Dsp` for the current CpuFlags(). Every possible flag set is
// resolved once, on the first render that needs it (a function-local static,
// so its initialisation is thread-safe and runs nothing at load time);
// changing the mask then just selects another resolved row.
template <typename Dsp, void (*Init)(Dsp&, uint32_t)>
const Dsp& ResolvedDsp() {
    struct Rows {
        Dsp row[kCpuFlagSets];
        Rows() {
            for (uint32_t flags = 0; flags < kCpuFlagSets; ++flags) Init(row[flags], flags);
        }
    };
    static const Rows rows;
    return rows.row[CpuFlags()];
}

}  // namespace segue

#endif
