#include "transitions/cpu.h"

#include <atomic>

#if SEGUE_X86_KERNELS
#include <cpuid.h>
#endif

namespace segue {

namespace {

// Both are constant-initialised: loading the library runs no code of ours.
constexpr uint32_t kNotDetected = 1u << 31;
std::atomic<uint32_t> g_detected{kNotDetected};
std::atomic<uint32_t> g_mask{kCpuFlagsAll};

#if SEGUE_X86_KERNELS
// XGETBV without -mxsave, so that this unit needs no special flags.
uint64_t ReadXcr0() {
    uint32_t eax = 0, edx = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

uint32_t Detect() {
    uint32_t flags = 0;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    if (edx & (1u << 26)) flags |= kCpuFlagSse2;
    const bool fma = (ecx & (1u << 12)) != 0;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    // AVX2 needs the OS to save the YMM state, not just the instructions.
    if (osxsave && avx && (ReadXcr0() & 0x6) == 0x6 && __get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        if (ebx & (1u << 5)) flags |= kCpuFlagAvx2;
        if (fma) flags |= kCpuFlagFma;
    }
    return flags;
}
#elif SEGUE_WASM_SIMD_KERNELS
// The SIMD module is only instantiated where the engine validated its
// 128-bit vector instructions, which hold the SSE2 level.
uint32_t Detect() { return kCpuFlagSse2; }
#else
uint32_t Detect() { return 0; }
#endif

}  // namespace

uint32_t CpuFlags() {
    uint32_t detected = g_detected.load(std::memory_order_relaxed);
    if (detected == kNotDetected) {
        // Racing first callers detect the same value; storing it twice is
        // harmless.
        detected = Detect();
        g_detected.store(detected, std::memory_order_relaxed);
    }
    return detected & g_mask.load(std::memory_order_relaxed);
}

void SetCpuMask(uint32_t mask) { g_mask.store(mask & kCpuFlagsAll, std::memory_order_relaxed); }

}  // namespace segue
