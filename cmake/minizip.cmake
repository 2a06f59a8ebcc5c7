# minizip, the unzip library that ships with zlib in contrib/minizip: an installed one
# (pkg-config's minizip, e.g. Debian's libminizip-dev) unless ZELFS_SYSTEM_MINIZIP is off,
# else compiled from zlib's own source tree (scripts/deps/fetch-zlib-source fetches and
# unpacks it into the cache), static and with hidden symbols.
#
#   zelfs_minizip         the unzip library, linked into the library
#   zelfs_minizip_writer  minizip's zip writer, for tests that build archives with it

if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON) # the DLL carries zlib inside
endif()
find_package(ZLIB REQUIRED)

option(ZELFS_SYSTEM_MINIZIP "Link an installed minizip (pkg-config minizip) when there is one"
  ${zelfs_system_default})
set(ZELFS_ZLIB_SOURCE_DIR "${zelfs_default_deps_cache}/zlib-1.2.13" CACHE PATH
  "zlib's unpacked source tree, whose contrib/minizip is compiled in without an installed one")
set(zelfs_minizip_dir "${ZELFS_ZLIB_SOURCE_DIR}/contrib/minizip")

if(ZELFS_SYSTEM_MINIZIP)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(MINIZIP QUIET IMPORTED_TARGET minizip)
  endif()
endif()

if(ZELFS_SYSTEM_MINIZIP AND MINIZIP_FOUND)
  # Its unzip and zip halves are one library.
  add_library(zelfs_minizip INTERFACE)
  target_link_libraries(zelfs_minizip INTERFACE PkgConfig::MINIZIP ZLIB::ZLIB)
  add_library(zelfs_minizip_writer INTERFACE)
  target_link_libraries(zelfs_minizip_writer INTERFACE zelfs_minizip)
  zelfs_library_part(PkgConfig::MINIZIP ZLIB::ZLIB)
  zelfs_summary("minizip" "installed, ${MINIZIP_VERSION}")
  set(zelfs_minizip_bundled OFF)
elseif(EXISTS "${zelfs_minizip_dir}/unzip.c")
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
  zelfs_summary("minizip" "compiled in, from ${ZELFS_ZLIB_SOURCE_DIR}")
  # The directory walk mirrors this minizip to the letter; the tests and the fuzz target
  # compare the two record by record only where it is the one linked (another release may
  # read malformed records otherwise).
  set(zelfs_minizip_bundled ON)
  target_compile_definitions(zelfs_minizip PUBLIC ZELFS_MINIZIP_BUNDLED)
else()
  message(FATAL_ERROR
    "minizip was not found: no installed package (pkg-config minizip: Debian's and Ubuntu's "
    "libminizip-dev, Fedora's minizip-compat-devel), and no sources at "
    "${zelfs_minizip_dir}.\n"
    "Install one, run scripts/deps/fetch-zlib-source (it prints where it unpacked zlib), or "
    "pass -DZELFS_ZLIB_SOURCE_DIR=<a zlib source tree, which holds contrib/minizip>.")
endif()
zelfs_summary("zlib" "installed, ${ZLIB_VERSION_STRING}")
