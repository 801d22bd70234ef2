# 32-bit Windows (i686) with Debian's MinGW-w64 cross compiler.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SEGUE_MINGW_TRIPLET i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake")
