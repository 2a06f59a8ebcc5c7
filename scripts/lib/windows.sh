# Shared by the scripts that build the Windows DLLs. Sourced after build.sh.

# zelfs_configure_windows ARCH BUILD_DIR [extra CMake arguments...]: configures a build of
# zelFSBase.dll for ARCH (x86_64 or i686) with Debian's mingw-w64 cross compilers. There is
# no libdeflate, libbz2 or libzstd package for mingw: the DLLs compile them from Debian's
# source packages (and liblzma, the tests' reference for LZMA and xz).
zelfs_configure_windows() {
  local arch=$1 dir=$2
  shift 2
  # llvm: llvm-dlltool makes the import library for Visual Studio hosts.
  zelfs_install_missing g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev llvm
  local libdeflate_source bzip2_source xz_source zstd_source
  libdeflate_source=$("$root/scripts/deps/fetch-libdeflate-source")
  bzip2_source=$("$root/scripts/deps/fetch-bzip2-source")
  xz_source=$("$root/scripts/deps/fetch-xz-source")
  zstd_source=$("$root/scripts/deps/fetch-zstd-source")
  zelfs_configure "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DZELFS_LIBDEFLATE_SOURCE_DIR="$libdeflate_source" -DZELFS_BZIP2_SOURCE_DIR="$bzip2_source" \
    -DZELFS_XZ_SOURCE_DIR="$xz_source" -DZELFS_ZSTD_SOURCE_DIR="$zstd_source" "$@"
}
