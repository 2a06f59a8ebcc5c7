# The compression methods beyond stored and deflate, each decoded by a library: Debian's
# packages where the build can link them (Linux), or compiled from Debian's source
# packages, static and with hidden symbols, where none serves the build (the Windows DLLs),
# as libdeflate is. Two have no library package to link: Deflate64 is decoded by zlib's
# contrib/infback9, LZMA and xz by the LZMA SDK, both compiled in everywhere.
#
#   zelfs_codecs   an interface target: the libraries, and ZELFS_HAVE_<METHOD> for each
#                  method the build reads
#   zelfs_codec_sources   the library's decoder files for those methods

option(ZELFS_WITH_BZIP2 "Read bzip2 entries (libbz2)" ON)
option(ZELFS_WITH_LZMA "Read LZMA and xz entries (the LZMA SDK)" ON)
option(ZELFS_WITH_ZSTD "Read Zstandard entries (libzstd)" ON)
option(ZELFS_WITH_DEFLATE64 "Read Deflate64 entries (zlib's contrib/infback9)" ON)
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
  "A tree holding zlib's zlib/contrib/infback9 (scripts/deps/fetch-infback9-source)")

add_library(zelfs_codecs INTERFACE)
# A codec's library: linked by the library's objects, and part of a static zelFSBase.
function(zelfs_codec_library library)
  target_link_libraries(zelfs_codecs INTERFACE ${library})
  zelfs_library_part(${library})
endfunction()
set(zelfs_codec_sources "")

# A third party's sources, compiled as a static library linked into ours.
function(zelfs_third_party target probe fetcher)
  if(NOT EXISTS "${probe}")
    message(FATAL_ERROR "${target}: its sources are not at ${probe}.\n"
      "Run scripts/deps/${fetcher} (it prints where it unpacked them), or pass the "
      "source tree's cache variable, or turn the method off (ZELFS_WITH_...=OFF).")
  endif()
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden)
  target_compile_options(${target} PRIVATE $<$<C_COMPILER_ID:GNU,Clang>:-O2 -w>)
endfunction()

if(ZELFS_WITH_BZIP2)
  if(ZELFS_CODECS_FROM_SOURCE)
    set(dir "${ZELFS_BZIP2_SOURCE_DIR}")
    zelfs_third_party(zelfs_bzip2 "${dir}/bzlib.c" fetch-bzip2-source
      ${dir}/blocksort.c ${dir}/huffman.c ${dir}/crctable.c ${dir}/randtable.c
      ${dir}/compress.c ${dir}/decompress.c ${dir}/bzlib.c)
    target_include_directories(zelfs_bzip2 SYSTEM PUBLIC ${dir})
    # On Windows, declare the functions rather than pointers into a DLL of libbz2's.
    target_compile_definitions(zelfs_bzip2 PUBLIC $<$<BOOL:${WIN32}>:BZ_EXPORT>)
    zelfs_codec_library(zelfs_bzip2)
  else()
    find_package(BZip2 REQUIRED)
    zelfs_codec_library(BZip2::BZip2)
  endif()
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_BZIP2)
  list(APPEND zelfs_codec_sources src/zipfs/bzip2.cpp)
endif()

if(ZELFS_WITH_LZMA)
  # Igor Pavlov's LZMA SDK (public domain), compiled in everywhere, single-threaded: its
  # decoders write into a buffer the caller gives and use it as their dictionary, so an
  # entry's own buffer is the only large memory decoding it takes.
  set(dir "${ZELFS_LZMA_SDK_SOURCE_DIR}/C")
  set(xz_decoder "${dir}/XzDec.c")
  if(EXISTS "${xz_decoder}")
    # The SDK's xz decoder, when it writes into one whole buffer, starts every block at the
    # buffer's start (a stream of several blocks fails its check): each block has to
    # follow the one before it. The one call that sets a block's buffer is mended in a
    # copy of the file.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${xz_decoder}")
    file(READ "${xz_decoder}" text)
    set(call "XzDecMix_Init(&p->decoder, &p->block, p->outBuf, p->outBufSize)")
    string(FIND "${text}" "${call}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "zelfs_lzma_sdk: ${xz_decoder} is not the release this build "
        "knows (the call that sets an xz block's buffer is not there)")
    endif()
    string(REPLACE "${call}" "XzDecMix_Init(&p->decoder, &p->block, \
      p->outBuf ? p->outBuf + p->outDataWritten : NULL, \
      p->outBuf ? p->outBufSize - p->outDataWritten : 0)" text "${text}")
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/lzma_sdk/XzDec.c" "${text}")
    # The PowerPC filter loads its words through a plain pointer cast, which the word
    # accessors of src/zipfs/lzma_sdk_words.h cannot reach: that one load is mended in a copy.
    set(branches "${dir}/Bra.c")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${branches}")
    file(READ "${branches}" text)
    set(load "v = *(UInt32 *)(void *)p;")
    string(FIND "${text}" "${load}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "zelfs_lzma_sdk: ${branches} is not the release this build knows "
        "(the PowerPC filter's load is not there)")
    endif()
    string(REPLACE "${load}" "v = zelfs_get_native32(p);" text "${text}")
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/lzma_sdk/Bra.c" "${text}")
  endif()
  set(files Alloc.c CpuArch.c 7zCrc.c 7zCrcOpt.c XzCrc64.c XzCrc64Opt.c Sha256.c Sha256Opt.c
    BraIA64.c Delta.c LzmaDec.c Lzma2Dec.c Xz.c)
  list(TRANSFORM files PREPEND "${dir}/")
  # The branch filters (Bra.c, Bra86.c) are compiled through files of ours that give them
  # word accessors defined at any address (src/zipfs/lzma_sdk_words.h).
  zelfs_third_party(zelfs_lzma_sdk "${xz_decoder}" fetch-lzma-sdk-source ${files}
    "${CMAKE_CURRENT_BINARY_DIR}/lzma_sdk/XzDec.c"
    ${PROJECT_SOURCE_DIR}/src/zipfs/lzma_sdk_bra.c ${PROJECT_SOURCE_DIR}/src/zipfs/lzma_sdk_bra86.c)
  target_include_directories(zelfs_lzma_sdk SYSTEM PUBLIC ${dir})
  # The mended copies come before the SDK's own files.
  target_include_directories(zelfs_lzma_sdk PRIVATE ${PROJECT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_BINARY_DIR}/lzma_sdk)
  target_compile_definitions(zelfs_lzma_sdk PUBLIC Z7_ST)
  zelfs_codec_library(zelfs_lzma_sdk)
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_LZMA)
  list(APPEND zelfs_codec_sources src/zipfs/lzma.cpp src/zipfs/xz.cpp)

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
      zelfs_third_party(zelfs_lzma "${dir}/api/lzma.h" fetch-xz-source ${files})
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

if(ZELFS_WITH_ZSTD)
  if(ZELFS_CODECS_FROM_SOURCE)
    # The decompressor only, in portable C (no assembly), without the legacy formats.
    set(dir "${ZELFS_ZSTD_SOURCE_DIR}/lib")
    zelfs_third_party(zelfs_zstd "${dir}/zstd.h" fetch-zstd-source
      ${dir}/common/debug.c ${dir}/common/entropy_common.c ${dir}/common/error_private.c
      ${dir}/common/fse_decompress.c ${dir}/common/xxhash.c ${dir}/common/zstd_common.c
      ${dir}/decompress/huf_decompress.c ${dir}/decompress/zstd_ddict.c
      ${dir}/decompress/zstd_decompress.c ${dir}/decompress/zstd_decompress_block.c)
    target_include_directories(zelfs_zstd SYSTEM PUBLIC ${dir})
    target_compile_definitions(zelfs_zstd PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0)
    zelfs_codec_library(zelfs_zstd)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
    zelfs_codec_library(PkgConfig::ZSTD)
  endif()
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_ZSTD)
  list(APPEND zelfs_codec_sources src/zipfs/zstd.cpp)
endif()

if(ZELFS_WITH_DEFLATE64)
  # infback9 uses zlib's internal header (zutil.h), from the zlib tree minizip comes from;
  # its allocation fallbacks are zlib internals, so they get names of their own, defined
  # beside it.
  set(dir "${ZELFS_INFBACK9_SOURCE_DIR}/zlib/contrib/infback9")
  zelfs_third_party(zelfs_infback9 "${dir}/infback9.c" fetch-infback9-source
    ${dir}/infback9.c ${dir}/inftree9.c ${PROJECT_SOURCE_DIR}/src/zipfs/infback9_alloc.c)
  target_include_directories(zelfs_infback9 SYSTEM PUBLIC ${dir})
  target_include_directories(zelfs_infback9 PRIVATE ${ZELFS_ZLIB_SOURCE_DIR})
  target_compile_definitions(zelfs_infback9 PRIVATE
    zcalloc=zelfs_infback9_calloc zcfree=zelfs_infback9_free)
  zelfs_codec_library(zelfs_infback9)
  target_compile_definitions(zelfs_codecs INTERFACE ZELFS_HAVE_DEFLATE64)
  list(APPEND zelfs_codec_sources src/zipfs/deflate64.cpp)
endif()

# Each method decoded the plainest way its own library offers, from memory into memory: the
# reference of the fuzz target and the yardstick of the benchmarks.
add_library(zelfs_reference_decode STATIC EXCLUDE_FROM_ALL
  ${PROJECT_SOURCE_DIR}/tests/support/reference_decode.cpp)
target_include_directories(zelfs_reference_decode PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(zelfs_reference_decode PUBLIC zelfs_codecs PRIVATE ZLIB::ZLIB
  ${zelfs_liblzma})
