// Run-time choice of kernels: one table of function pointers per transition,
// filled with the portable C kernels and then raised level by level for the
// CPU flags allowed.
#ifndef SEGUE_TRANSITIONS_DISPATCH_H
#define SEGUE_TRANSITIONS_DISPATCH_H

#include <cstdint>

#include "interface/trans_api.h"
#include "transitions/cpu.h"

#if SEGUE_X86_KERNELS
#include <xmmintrin.h>
#endif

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

// Whether a renderer writes `dst` with the _stream kernels: an output this
// large outgrows the caches together with its two inputs, and nothing here
// reads it back, so writing around the caches saves reading each line in
// first. Smaller outputs stay in cache for the host.
constexpr int64_t kStreamingBytes = int64_t{4} << 20;
inline bool StreamsOutput(const TransFrame* dst) {
    if (dst->height <= 0) return false;
    const int64_t luma = static_cast<int64_t>(dst->pitchY) * dst->height;
    const int64_t chroma = static_cast<int64_t>(dst->pitchUV) * (dst->height / 2 + dst->height % 2);
    return luma + 2 * chroma >= kStreamingBytes;
}

// Orders a render's non-temporal stores before everything after it, so that
// the host (or another thread it hands the frame to) reads the bytes
// written. Once per render rather than per row: the fence waits for the
// write-combining buffers to drain.
inline void StreamFence() {
#if SEGUE_X86_KERNELS
    _mm_sfence();
#endif
}

}  // namespace segue

#endif
