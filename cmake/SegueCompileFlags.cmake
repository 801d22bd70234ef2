# Floating-point discipline: every real operation is one IEEE double
# operation, rounded once. No contraction into fused multiply-add, no
# fast-math, and SSE2 rather than x87 on 32-bit x86, whose extended precision
# would round differently.
add_compile_options(-ffp-contract=off)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86|AMD64|x86_64)$")
  add_compile_options(-msse2 -mfpmath=sse)
  set(SEGUE_X86_32 ON)
endif()

# Warnings as errors on the project's own targets (not on vendored test
# frameworks).
function(segue_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
endfunction()
