// CPU features that select the fast kernels, and the mask that tests and the
// benchmark use to force a lower level. Internal to the library.
#ifndef SEGUE_TRANSITIONS_CPU_H
#define SEGUE_TRANSITIONS_CPU_H

#include <cstdint>

namespace segue {

// Kernel levels, raised in this order. Each flag implies the ones before it
// for dispatch purposes: AVX2 kernels are only chosen when SSE2 is allowed,
// and FMA ones (AVX2 with fused multiply-add) only when AVX2 is.
enum CpuFlag : uint32_t {
    kCpuFlagSse2 = 1u << 0,
    kCpuFlagAvx2 = 1u << 1,
    kCpuFlagFma = 1u << 2,
};
constexpr uint32_t kCpuFlagsAll = kCpuFlagSse2 | kCpuFlagAvx2 | kCpuFlagFma;
// Number of distinct values CpuFlags() can return; dispatch tables keep one
// resolved row per value.
constexpr uint32_t kCpuFlagSets = kCpuFlagsAll + 1;

// The features of the running CPU (and operating system, for AVX state),
// restricted by the mask. Detection runs once, on the first call.
uint32_t CpuFlags();

// Restricts CpuFlags() to `mask`; kCpuFlagsAll lifts every restriction and 0
// selects the portable C kernels. Takes effect at the next render call.
void SetCpuMask(uint32_t mask);

}  // namespace segue

#endif
