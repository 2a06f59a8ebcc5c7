# Cross-compiling for x86_64 Windows with Debian's mingw-w64 (posix threads, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zelfs_triplet x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${zelfs_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zelfs_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${zelfs_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${zelfs_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under Debian's wine64 (these machines run no 32-bit programs).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# Programs and the DLL carry the C and C++ runtimes (and winpthreads) inside: they run with
# nothing beside the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
