# 64-bit Windows; the test programs run under Debian's wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zelfs_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
