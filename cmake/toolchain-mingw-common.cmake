# Shared part of the MinGW-w64 toolchains; the including file sets
# CMAKE_SYSTEM_PROCESSOR and SEGUE_MINGW_TRIPLET first.
#
# Debian's compilers come in two thread models. The posix one is used: with
# GCC 12 only it has std::thread, which the tests need, and its winpthread is
# linked statically like libgcc and libstdc++ (-static), so every binary
# imports nothing but KERNEL32.dll and the C runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${SEGUE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SEGUE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SEGUE_MINGW_TRIPLET}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${SEGUE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine, in a prefix of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
