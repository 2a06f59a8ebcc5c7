# 32-bit Windows; scripts/test-win32 runs its programs under 32-bit Wine, through qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(zelfs_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
