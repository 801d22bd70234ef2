# Floating-point discipline: every real operation is one IEEE double
# operation, rounded once. No contraction into fused multiply-add, no
# fast-math, and SSE2 rather than x87 on 32-bit x86, whose extended precision
# would round differently (transitions/sample_math.h refuses such a build).
#
# The target's processor is asked of the compiler, the one authority on what
# it builds for; cross toolchain files do not always set
# CMAKE_SYSTEM_PROCESSOR.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#if !defined(__x86_64__) && !defined(__i386__)
#error not x86
#endif
int main() { return 0; }" SEGUE_TARGET_X86)
check_cxx_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() { return 0; }" SEGUE_TARGET_X86_32)

add_compile_options(-ffp-contract=off)
if(SEGUE_TARGET_X86_32)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# Warnings as errors on the project's own targets (not on vendored test
# frameworks).
function(segue_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
endfunction()
