# minizip, the unzip library that ships with zlib in contrib/minizip, compiled from zlib's own
# source tree (scripts/deps/fetch-zlib-source fetches and unpacks it into a cache).
#
#   zelfs_minizip         ioapi.c + unzip.c, static, hidden symbols: linked into the library
#   zelfs_minizip_writer  zip.c, for tests that build archives with minizip's own writer

set(zelfs_default_deps_cache "$ENV{ZELFS_DEPS_CACHE}")
if(NOT zelfs_default_deps_cache)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(zelfs_default_deps_cache "$ENV{XDG_CACHE_HOME}/zelfs")
  else()
    set(zelfs_default_deps_cache "$ENV{HOME}/.cache/zelfs")
  endif()
endif()
set(ZELFS_ZLIB_SOURCE_DIR "${zelfs_default_deps_cache}/zlib-1.2.13" CACHE PATH
  "zlib's unpacked source tree, whose contrib/minizip is compiled into the library")

set(zelfs_minizip_dir "${ZELFS_ZLIB_SOURCE_DIR}/contrib/minizip")
if(NOT EXISTS "${zelfs_minizip_dir}/unzip.c")
  message(FATAL_ERROR
    "minizip's sources are not at ${zelfs_minizip_dir}.\n"
    "Run scripts/deps/fetch-zlib-source (it prints where it unpacked zlib), or pass "
    "-DZELFS_ZLIB_SOURCE_DIR=<zlib source tree>.")
endif()

if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON) # the DLL carries zlib inside
endif()
find_package(ZLIB REQUIRED)

add_library(zelfs_minizip STATIC
  ${zelfs_minizip_dir}/ioapi.c
  ${zelfs_minizip_dir}/unzip.c)
set_target_properties(zelfs_minizip PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden)
target_include_directories(zelfs_minizip SYSTEM PUBLIC ${zelfs_minizip_dir})
target_link_libraries(zelfs_minizip PUBLIC ZLIB::ZLIB)
zelfs_library_part(zelfs_minizip ZLIB::ZLIB)
if(NOT WIN32)
  # Entry names compare case-sensitively on Unix. minizip decides that from the compiler's
  # "unix" macro, which a strict ISO C mode leaves undefined, so say it outright.
  target_compile_definitions(zelfs_minizip PRIVATE CASESENSITIVITYDEFAULT_YES)
endif()
# Third-party code: keep its warnings out of the project's own build.
target_compile_options(zelfs_minizip PRIVATE $<$<C_COMPILER_ID:GNU,Clang>:-w>)

add_library(zelfs_minizip_writer STATIC EXCLUDE_FROM_ALL ${zelfs_minizip_dir}/zip.c)
target_link_libraries(zelfs_minizip_writer PUBLIC zelfs_minizip)
target_compile_definitions(zelfs_minizip_writer PRIVATE NOCRYPT)
target_compile_options(zelfs_minizip_writer PRIVATE $<$<C_COMPILER_ID:GNU,Clang>:-w>)
