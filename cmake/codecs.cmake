# The compression methods beyond stored and deflate, each decoded by a library: an installed
# package where one serves the build (libbz2, libzstd), or compiled from its source tree
# (the Windows DLLs compile everything they carry; Debian's source packages, through
# scripts/deps/, supply the trees). Two have no library package to link: Deflate64 is decoded
# by zlib's contrib/infback9, LZMA and xz by the LZMA SDK, both compiled in from source. A
# method whose code is not found is left out, and says so in the configure summary (see
# dependencies.cmake).
#
#   zelfs_codecs   an interface target: the libraries, and ZELFS_HAVE_<METHOD> for each
#                  method the build reads
#   zelfs_codec_sources   the library's decoder files for those methods

zelfs_method_option(BZIP2 "Read bzip2 entries (libbz2)")
zelfs_method_option(LZMA "Read LZMA and xz entries (the LZMA SDK)")
zelfs_method_option(ZSTD "Read Zstandard entries (libzstd)")
zelfs_method_option(DEFLATE64 "Read Deflate64 entries (zlib's contrib/infback9)")
option(ZELFS_CODECS_FROM_SOURCE
  "Compile libbz2, libzstd (and liblzma, for the tests) from source instead of linking packages"
  ${WIN32})

set(ZELFS_BZIP2_SOURCE_DIR "${zelfs_default_deps_cache}/bzip2-1.0.8" CACHE PATH
  "bzip2's unpacked source tree, for builds that compile it")
set(ZELFS_LZMA_SDK_SOURCE_DIR "${zelfs_default_deps_cache}/7zip-22.01+really26" CACHE PATH
  "A tree holding the LZMA SDK's C/ folder (scripts/deps/fetch-lzma-sdk-source)")
set(ZELFS_XZ_SOURCE_DIR "${zelfs_default_deps_cache}/xz-utils-5.4.1" CACHE PATH
  "xz's unpacked source tree, for builds that compile liblzma")
set(ZELFS_ZSTD_SOURCE_DIR "${zelfs_default_deps_cache}/libzstd-1.5.4" CACHE PATH
  "zstd's unpacked source tree, for builds that compile libzstd")
set(ZELFS_INFBACK9_SOURCE_DIR "${zelfs_default_deps_cache}/binutils-2.40" CACHE PATH
  "A tree holding zlib's contrib/infback9: zlib's own, or one that holds zlib/ (Debian's \
binutils source; scripts/deps/fetch-infback9-source)")

add_library(zelfs_codecs INTERFACE)
# A codec's library: linked by the library's objects, and part of a static zelFSBase.
function(zelfs_codec_library library)
  target_link_libraries(zelfs_codecs INTERFACE ${library})
  zelfs_library_part(${library})
endfunction()
set(zelfs_codec_sources "")

# A third party's sources, compiled as a static library linked into ours.
function(zelfs_third_party target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden)
  target_compile_options(${target} PRIVATE $<$<C_COMPILER_ID:GNU,Clang>:-O2 -w>)
endfunction()

set(found "")
if(NOT zelfs_with_BZIP2 STREQUAL "OFF")
  if(NOT ZELFS_CODECS_FROM_SOURCE)
    find_package(BZip2 QUIET)
    if(BZip2_FOUND)
      zelfs_codec_library(BZip2::BZip2)
      set(found "installed libbz2 ${BZIP2_VERSION_STRING}")
    endif()
  endif()
  set(dir "${ZELFS_BZIP2_SOURCE_DIR}")
  if(NOT found AND EXISTS "${dir}/bzlib.c")
    zelfs_third_party(zelfs_bzip2
      ${dir}/blocksort.c ${dir}/huffman.c ${dir}/crctable.c ${dir}/randtable.c
      ${dir}/compress.c ${dir}/decompress.c ${dir}/bzlib.c)
    target_include_directories(zelfs_bzip2 SYSTEM PUBLIC ${dir})
    # On Windows, declare the functions rather than pointers into a DLL of libbz2's.
    target_compile_definitions(zelfs_bzip2 PUBLIC $<$<BOOL:${WIN32}>:BZ_EXPORT>)
    zelfs_codec_library(zelfs_bzip2)
    set(found "libbz2 compiled in, from ${dir}")
  endif()
endif()
zelfs_method_result(BZIP2 "bzip2 (12)" "${found}"
  "no libbz2 (install its development package, or name its source tree: ZELFS_BZIP2_SOURCE_DIR)")
if(found)
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_BZIP2)
  list(APPEND zelfs_codec_sources src/methods/bzip2.cpp)
endif()

# Copies the SDK's file name into the build with the text old replaced by new; what names
# old, should a release of the SDK no longer hold it.
function(zelfs_mend_copy name what old new)
  set(file "${ZELFS_LZMA_SDK_SOURCE_DIR}/C/${name}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" text)
  string(FIND "${text}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "zelfs_lzma_sdk: ${file} is not the release this build knows "
      "(${what} is not there)")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/lzma_sdk/${name}" "${text}")
endfunction()

# Igor Pavlov's LZMA SDK (public domain), compiled in everywhere, single-threaded: its
# decoders write into a buffer the caller gives and use it as their dictionary, so an entry's
# own buffer is the only large memory decoding it takes.
set(dir "${ZELFS_LZMA_SDK_SOURCE_DIR}/C")
set(xz_decoder "${dir}/XzDec.c")
set(found "")
if(NOT zelfs_with_LZMA STREQUAL "OFF" AND EXISTS "${xz_decoder}")
  set(found "the LZMA SDK compiled in, from ${ZELFS_LZMA_SDK_SOURCE_DIR}")
endif()
zelfs_method_result(LZMA "LZMA (14), xz (95), PPMd (98)" "${found}"
  "no LZMA SDK (name a tree holding its C/ folder: ZELFS_LZMA_SDK_SOURCE_DIR, \
which scripts/deps/fetch-lzma-sdk-source fills from Debian's 7zip)")
set(ZELFS_READS_7Z OFF)
if(found)
  set(ZELFS_READS_7Z ON)
  zelfs_summary("7z archives" "yes: the LZMA SDK's 7z reader (7zArcIn.c, 7zDec.c) and decoders")
else()
  zelfs_summary("7z archives" "no: they are read with the LZMA SDK")
endif()
if(found)
  # The SDK's xz decoder, when it writes into one whole buffer, starts every block at the
  # buffer's start (a stream of several blocks fails its check): each block has to follow
  # the one before it. The one call that sets a block's buffer is mended in a copy.
  zelfs_mend_copy(XzDec.c "the call that sets an xz block's buffer"
    "XzDecMix_Init(&p->decoder, &p->block, p->outBuf, p->outBufSize)"
    "XzDecMix_Init(&p->decoder, &p->block, \
      p->outBuf ? p->outBuf + p->outDataWritten : NULL, \
      p->outBuf ? p->outBufSize - p->outDataWritten : 0)")
  # The PowerPC filter loads its words through a plain pointer cast, which the word
  # accessors of src/methods/lzma_sdk_words.h cannot reach: that one load is mended
  # in a copy.
  zelfs_mend_copy(Bra.c "the PowerPC filter's load"
    "v = *(UInt32 *)(void *)p;" "v = zelfs_get_native32(p);")
  # With the 7z archive's own reader (7zArcIn.c: its headers; 7zDec.c: a block's coders,
  # PPMd's variant H among them) and the decoders only it uses (BCJ2, PPMd H).
  set(files Alloc.c CpuArch.c 7zCrc.c 7zCrcOpt.c XzCrc64.c XzCrc64Opt.c Sha256.c Sha256Opt.c
    BraIA64.c Delta.c LzmaDec.c Lzma2Dec.c Xz.c Ppmd8.c Ppmd8Dec.c
    7zStream.c 7zBuf.c Ppmd7.c Ppmd7Dec.c)
  list(TRANSFORM files PREPEND "${dir}/")
  # The branch filters (Bra.c, Bra86.c), the 7z reader (7zArcIn.c, 7zDec.c) and BCJ2 are
  # compiled through files of ours that give them word accessors defined at any address
  # (src/methods/lzma_sdk_words.h).
  zelfs_third_party(zelfs_lzma_sdk ${files}
    "${CMAKE_CURRENT_BINARY_DIR}/lzma_sdk/XzDec.c"
    ${PROJECT_SOURCE_DIR}/src/methods/lzma_sdk_bra.c ${PROJECT_SOURCE_DIR}/src/methods/lzma_sdk_bra86.c
    ${PROJECT_SOURCE_DIR}/src/archive/sevenz/lzma_sdk_7z_headers.c
    ${PROJECT_SOURCE_DIR}/src/archive/sevenz/lzma_sdk_7z_blocks.c
    ${PROJECT_SOURCE_DIR}/src/archive/sevenz/lzma_sdk_bcj2.c)
  target_include_directories(zelfs_lzma_sdk SYSTEM PUBLIC ${dir})
  # The mended copies come before the SDK's own files.
  target_include_directories(zelfs_lzma_sdk PRIVATE ${PROJECT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_BINARY_DIR}/lzma_sdk)
  target_compile_definitions(zelfs_lzma_sdk PUBLIC Z7_ST PRIVATE Z7_PPMD_SUPPORT)
  zelfs_codec_library(zelfs_lzma_sdk)
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_LZMA ZELFS_HAVE_7Z)
  list(APPEND zelfs_codec_sources src/methods/lzma.cpp src/methods/xz.cpp
    src/methods/ppmd.cpp src/archive/sevenz/seven_zip_fs.cpp
    src/archive/sevenz/block_stream.cpp)

  # liblzma, xz's own library, only where the library is checked and measured against it:
  # the tests' reference and the benchmarks' yardstick.
  if(ZELFS_BUILD_TESTS OR ZELFS_BUILD_BENCH OR ZELFS_FUZZ)
    if(ZELFS_CODECS_FROM_SOURCE)
      # liblzma's decoders only, with every check and filter an xz stream may name.
      set(dir "${ZELFS_XZ_SOURCE_DIR}/src/liblzma")
      set(files
        check/check.c check/crc32_fast.c check/crc32_table.c check/crc64_fast.c
        check/crc64_table.c check/sha256.c
        common/alone_decoder.c common/block_decoder.c common/block_header_decoder.c
        common/block_util.c common/common.c common/filter_common.c common/filter_decoder.c
        common/filter_flags_decoder.c common/index_hash.c common/stream_decoder.c
        common/stream_buffer_decoder.c common/stream_flags_common.c
        common/stream_flags_decoder.c common/vli_decoder.c common/vli_size.c
        delta/delta_common.c delta/delta_decoder.c
        lz/lz_decoder.c
        lzma/lzma_decoder.c lzma/lzma2_decoder.c
        simple/simple_coder.c simple/simple_decoder.c simple/x86.c simple/arm.c
        simple/armthumb.c simple/arm64.c simple/powerpc.c simple/ia64.c simple/sparc.c)
      list(TRANSFORM files PREPEND "${dir}/")
      if(NOT EXISTS "${dir}/api/lzma.h")
        message(FATAL_ERROR "The tests' reference for LZMA and xz, liblzma, is not at "
          "${dir}: run scripts/deps/fetch-xz-source, or pass ZELFS_XZ_SOURCE_DIR.")
      endif()
      zelfs_third_party(zelfs_lzma ${files})
      target_include_directories(zelfs_lzma SYSTEM PUBLIC ${dir}/api)
      target_include_directories(zelfs_lzma PRIVATE ${dir}/common ${dir}/check ${dir}/lz
        ${dir}/rangecoder ${dir}/lzma ${dir}/delta ${dir}/simple
        ${ZELFS_XZ_SOURCE_DIR}/src/common)
      target_compile_definitions(zelfs_lzma PUBLIC LZMA_API_STATIC)
      target_compile_definitions(zelfs_lzma PRIVATE
        HAVE_CHECK_CRC32 HAVE_CHECK_CRC64 HAVE_CHECK_SHA256 HAVE_DECODERS
        HAVE_DECODER_LZMA1 HAVE_DECODER_LZMA2 HAVE_DECODER_DELTA HAVE_DECODER_X86
        HAVE_DECODER_ARM HAVE_DECODER_ARMTHUMB HAVE_DECODER_ARM64 HAVE_DECODER_POWERPC
        HAVE_DECODER_IA64 HAVE_DECODER_SPARC
        HAVE_STDBOOL_H HAVE__BOOL HAVE_STDINT_H HAVE_INTTYPES_H TUKLIB_SYMBOL_PREFIX=lzma_)
      set(zelfs_liblzma zelfs_lzma)
    else()
      find_package(LibLZMA REQUIRED)
      set(zelfs_liblzma LibLZMA::LibLZMA)
    endif()
  endif()
endif()

set(found "")
if(NOT zelfs_with_ZSTD STREQUAL "OFF")
  if(NOT ZELFS_CODECS_FROM_SOURCE)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(ZSTD QUIET IMPORTED_TARGET libzstd)
    endif()
    if(ZSTD_FOUND)
      zelfs_codec_library(PkgConfig::ZSTD)
      set(found "installed libzstd ${ZSTD_VERSION}")
    endif()
  endif()
  set(dir "${ZELFS_ZSTD_SOURCE_DIR}/lib")
  if(NOT found AND EXISTS "${dir}/zstd.h")
    # The decompressor only, in portable C (no assembly), without the legacy formats.
    zelfs_third_party(zelfs_zstd
      ${dir}/common/debug.c ${dir}/common/entropy_common.c ${dir}/common/error_private.c
      ${dir}/common/fse_decompress.c ${dir}/common/xxhash.c ${dir}/common/zstd_common.c
      ${dir}/decompress/huf_decompress.c ${dir}/decompress/zstd_ddict.c
      ${dir}/decompress/zstd_decompress.c ${dir}/decompress/zstd_decompress_block.c)
    target_include_directories(zelfs_zstd SYSTEM PUBLIC ${dir})
    target_compile_definitions(zelfs_zstd PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0)
    zelfs_codec_library(zelfs_zstd)
    set(found "libzstd compiled in, from ${ZELFS_ZSTD_SOURCE_DIR}")
  endif()
endif()
zelfs_method_result(ZSTD "Zstandard (93)" "${found}"
  "no libzstd (install its development package, or name its source tree: ZELFS_ZSTD_SOURCE_DIR)")
if(found)
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_ZSTD)
  list(APPEND zelfs_codec_sources src/methods/zstd.cpp)
endif()

# Deflate64: zlib's contrib/infback9, from zlib's own tree or from one that holds it in zlib/
# (Debian's zlib source package leaves contrib/infback9 out; its binutils package carries
# zlib's whole contrib/). infback9 uses zlib's internal header zutil.h: the tree's own, or
# that of the zlib tree minizip comes from.
set(found "")
if(NOT zelfs_with_DEFLATE64 STREQUAL "OFF")
  foreach(tree "${ZELFS_INFBACK9_SOURCE_DIR}" "${ZELFS_INFBACK9_SOURCE_DIR}/zlib")
    if(EXISTS "${tree}/contrib/infback9/infback9.c")
      foreach(internal "${tree}" "${ZELFS_ZLIB_SOURCE_DIR}")
        if(NOT found AND EXISTS "${internal}/zutil.h")
          set(found "zlib's infback9 compiled in, from ${tree}")
          set(dir "${tree}/contrib/infback9")
          set(zelfs_zutil_dir "${internal}")
        endif()
      endforeach()
    endif()
  endforeach()
endif()
zelfs_method_result(DEFLATE64 "Deflate64 (9)" "${found}"
  "no infback9 (name a zlib tree holding contrib/infback9 and zutil.h: \
ZELFS_INFBACK9_SOURCE_DIR, ZELFS_ZLIB_SOURCE_DIR, as scripts/deps/fetch-infback9-source does)")
if(found)
  # Its allocation fallbacks are zlib internals, so they get names of their own, defined
  # beside it.
  zelfs_third_party(zelfs_infback9
    ${dir}/infback9.c ${dir}/inftree9.c ${PROJECT_SOURCE_DIR}/src/methods/infback9_alloc.c)
  target_include_directories(zelfs_infback9 SYSTEM PUBLIC ${dir})
  target_include_directories(zelfs_infback9 PRIVATE ${zelfs_zutil_dir})
  target_compile_definitions(zelfs_infback9 PRIVATE
    zcalloc=zelfs_infback9_calloc zcfree=zelfs_infback9_free)
  zelfs_codec_library(zelfs_infback9)
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_DEFLATE64)
  list(APPEND zelfs_codec_sources src/methods/deflate64.cpp)
endif()

# PKZIP's legacy methods, written here: shrink (1) and implode (6) always. Reduce (2 to 5)
# only when asked for: no common reader reads it (Info-ZIP's unzip leaves it out, and
# 7-Zip, libzip and Python's zipfile have none), so the readers a host's users compare with
# all refuse its entries, and nothing but an entry's CRC-32 vouches for the bytes.
zelfs_summary("shrink (1), implode (6)" "yes: compiled in")
option(ZELFS_WITH_REDUCE "Read reduced entries (PKZIP 0.9's methods 2 to 5), which no common reader reads" OFF)
if(ZELFS_WITH_REDUCE)
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_REDUCE)
  zelfs_summary("reduce (2 to 5)" "yes: compiled in (ZELFS_WITH_REDUCE)")
else()
  zelfs_summary("reduce (2 to 5)" "no: left out (ZELFS_WITH_REDUCE=ON reads it)")
endif()

# Each method decoded the plainest way its own library offers, from memory into memory: the
# reference of the fuzz target and the yardstick of the benchmarks.
add_library(zelfs_reference_decode STATIC EXCLUDE_FROM_ALL
  ${PROJECT_SOURCE_DIR}/tests/support/reference_decode.cpp)
target_include_directories(zelfs_reference_decode PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(zelfs_reference_decode PUBLIC zelfs_codecs PRIVATE ZLIB::ZLIB
  ${zelfs_liblzma})
