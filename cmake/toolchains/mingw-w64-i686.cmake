# 32-bit Windows. These machines run no 32-bit programs: the DLL is built, not tested.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(zelfs_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
