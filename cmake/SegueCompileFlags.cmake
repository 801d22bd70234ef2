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

# Debian's hardening flags (dpkg-buildflags with every hardening feature: the
# stack protector, fortified functions, full RELRO with immediate binding),
# on native Linux builds without a sanitizer, so that the packages made from
# a build are hardened as Debian's own are. The optimisation and debugging
# flags stay the build type's, and no path is remapped; none of these flags
# changes floating-point arithmetic.
option(SEGUE_DEBIAN_HARDENING "Compile and link with dpkg-buildflags' hardening flags where it is found" ON)
find_program(SEGUE_DPKG_BUILDFLAGS dpkg-buildflags)
if(SEGUE_DEBIAN_HARDENING AND SEGUE_DPKG_BUILDFLAGS AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND NOT CMAKE_CROSSCOMPILING AND NOT EMSCRIPTEN AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  set(SEGUE_HARDENING_COMPILE_FLAGS)
  set(SEGUE_HARDENING_LINK_FLAGS)
  foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        "${SEGUE_DPKG_BUILDFLAGS}" --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    if(kind STREQUAL "LDFLAGS")
      list(APPEND SEGUE_HARDENING_LINK_FLAGS ${flags})
    else()
      list(APPEND SEGUE_HARDENING_COMPILE_FLAGS ${flags})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES SEGUE_HARDENING_COMPILE_FLAGS)
  # Fortified functions need the optimiser; glibc warns without it.
  list(TRANSFORM SEGUE_HARDENING_COMPILE_FLAGS REPLACE "^(-D_FORTIFY_SOURCE=.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")
  add_compile_options(${SEGUE_HARDENING_COMPILE_FLAGS})
  add_link_options(${SEGUE_HARDENING_LINK_FLAGS})
  message(STATUS "Debian hardening flags: ${SEGUE_HARDENING_COMPILE_FLAGS} ${SEGUE_HARDENING_LINK_FLAGS}")
endif()
