// The kernel levels of this machine, for tests and the benchmark that run
// every one. Header only, for targets that link segue_core but not the test
// support library.
#ifndef SEGUE_TESTS_SUPPORT_CPU_LEVELS_H
#define SEGUE_TESTS_SUPPORT_CPU_LEVELS_H

#include <cstdint>
#include <vector>

#include "transitions/cpu.h"

namespace segue_test {

struct CpuLevel {
    const char* name;
    uint32_t mask;  // for segue::SetCpuMask
};

// The C kernels, then every instruction-set level the CPU supports, each
// with the levels below it.
inline std::vector<CpuLevel> CpuLevels() {
    segue::SetCpuMask(segue::kCpuFlagsAll);
    const uint32_t have = segue::CpuFlags();
    const CpuLevel raised[] = {{"sse2", segue::kCpuFlagSse2},
                               {"avx2", segue::kCpuFlagSse2 | segue::kCpuFlagAvx2},
                               {"fma", segue::kCpuFlagSse2 | segue::kCpuFlagAvx2 | segue::kCpuFlagFma}};
    std::vector<CpuLevel> levels = {{"c", 0}};
    for (const CpuLevel& level : raised) {
        if ((have & level.mask) != level.mask) break;
        levels.push_back(level);
    }
    return levels;
}

}  // namespace segue_test

#endif
