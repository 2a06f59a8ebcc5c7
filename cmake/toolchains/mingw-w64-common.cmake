# Shared by the mingw-w64 toolchain files, which set zelfs_triplet and CMAKE_SYSTEM_PROCESSOR:
# cross-compiling for Windows with Debian's mingw-w64 (posix threads, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${zelfs_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zelfs_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${zelfs_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${zelfs_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and the DLL carry the C and C++ runtimes (and winpthreads) inside: they run with
# nothing beside the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
