# libdeflate compiled from Debian's own source package (scripts/deps/fetch-libdeflate-source
# fetches and unpacks it into the cache), for builds that have no libdeflate package to
# link: the Windows DLLs. Only what the library uses: the decompressor and the CRC-32,
# static, with hidden symbols, as minizip is.
#
#   zelfs_libdeflate   a static library with libdeflate.h on its include path (then named in
#                      zelfs_libdeflate_target); nothing when its sources are not there

set(ZELFS_LIBDEFLATE_SOURCE_DIR "${zelfs_default_deps_cache}/libdeflate-1.14" CACHE PATH
  "libdeflate's unpacked source tree, compiled into the library where no package serves it")

if(NOT EXISTS "${ZELFS_LIBDEFLATE_SOURCE_DIR}/lib/deflate_decompress.c")
  return() # zlib decodes instead
endif()

set(zelfs_libdeflate_dir "${ZELFS_LIBDEFLATE_SOURCE_DIR}")
add_library(zelfs_libdeflate STATIC
  ${zelfs_libdeflate_dir}/lib/deflate_decompress.c
  ${zelfs_libdeflate_dir}/lib/crc32.c
  ${zelfs_libdeflate_dir}/lib/utils.c
  ${zelfs_libdeflate_dir}/lib/x86/cpu_features.c
  ${zelfs_libdeflate_dir}/lib/arm/cpu_features.c)
set_target_properties(zelfs_libdeflate PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden)
target_include_directories(zelfs_libdeflate SYSTEM PUBLIC ${zelfs_libdeflate_dir})
# As libdeflate's own build compiles it: its functions keep the stack aligned for SSE on
# 32-bit x86, whatever their caller did.
target_compile_definitions(zelfs_libdeflate PRIVATE BUILDING_LIBDEFLATE)
target_compile_options(zelfs_libdeflate PRIVATE $<$<C_COMPILER_ID:GNU,Clang>:-O2 -w>)
set(zelfs_libdeflate_target zelfs_libdeflate)
zelfs_summary("deflate (8)" "yes: libdeflate compiled in, from ${ZELFS_LIBDEFLATE_SOURCE_DIR}")
