// When a renderer writes its output with non-temporal stores (the kernel
// tables' _stream entries), and the fence that ends such a render.
#ifndef SEGUE_TRANSITIONS_OUTPUT_STREAMING_H
#define SEGUE_TRANSITIONS_OUTPUT_STREAMING_H

#include <cstdint>

#include "interface/trans_api.h"

#if SEGUE_X86_KERNELS
#include <xmmintrin.h>
#endif

namespace segue {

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
