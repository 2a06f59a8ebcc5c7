# Shared by scripts/test and scripts/run: installs what the build needs (on Debian, when
# missing), fetches the sources compiled in everywhere (minizip's, infback9's, the LZMA
# SDK's) and configures the build directory.
# Sourced; sets root and build_dir.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

# Build tools; libraries; python3 packs the sample and writes test archives, with 7-Zip
# for the methods it writes (7zip), xorriso for ISO 9660 images, Info-ZIP's zip for split
# archives and its unzip checking the legacy ones written here; bzip2 and xz-utils unpack
# sources; pkgconf serves the install test; man-db checks the manual page; dpkg-dev finds
# the .deb's dependencies; libminizip-dev: a host linking its own minizip beside the static
# library; clang-format checks layout; pytest, Pillow, venv, pip, setuptools and wheel test
# the Python package (and pip installing it offline); SDL 2 and SDL_image, the SDL adapter.
zelfs_packages=(cmake ninja-build g++ binutils pkgconf clang-format git
  libgtest-dev libutfcpp-dev zlib1g-dev libminizip-dev libdeflate-dev libbz2-dev liblzma-dev
  libzstd-dev
  libcli11-dev python3 7zip xorriso zip unzip bzip2 xz-utils man-db dpkg-dev
  python3-pytest python3-pil python3-venv python3-pip python3-setuptools python3-wheel
  libsdl2-dev libsdl2-image-dev)
# The hardening stages: clang with its sanitizer and libFuzzer runtimes, llvm's symbolizer
# for readable reports, valgrind.
zelfs_hardening_packages=(clang libclang-rt-14-dev llvm valgrind)

zelfs_install_missing() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "installing ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}" >&2
}

# zelfs_configure [BUILD_DIR [extra CMake arguments...]]
zelfs_configure() {
  local dir=${1:-$build_dir}
  shift || true
  zelfs_install_missing "${zelfs_packages[@]}"
  # minizip is compiled from zlib's own sources, fetched once into a cache.
  local zlib_source
  zlib_source=$("$root/scripts/deps/fetch-zlib-source")
  # Deflate64 is decoded by zlib's contrib/infback9, which Debian's zlib source leaves out.
  local infback9_source
  infback9_source=$("$root/scripts/deps/fetch-infback9-source")
  # LZMA and xz are decoded by the LZMA SDK, from Debian's 7zip source package.
  local lzma_sdk_source
  lzma_sdk_source=$("$root/scripts/deps/fetch-lzma-sdk-source")
  # A peer's 7z test archives, which the tests compare with 7-Zip.
  local peer_7z
  peer_7z=$("$root/scripts/deps/fetch-peer-7z-archives")
  # Freedoom's IWADs, real data the tests read the game archives' reader against.
  local freedoom
  freedoom=$("$root/scripts/deps/fetch-freedoom")
  # These builds compile minizip in (hidden in the library, and the same minizip the tests
  # and the fuzz target compare with) and read every method: a method whose code is missing
  # fails the configure instead of leaving the method out.
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELFS_SYSTEM_MINIZIP=OFF \
    -DZELFS_WITH_BZIP2=ON -DZELFS_WITH_LZMA=ON -DZELFS_WITH_ZSTD=ON -DZELFS_WITH_DEFLATE64=ON \
    -DZELFS_ZLIB_SOURCE_DIR="$zlib_source" \
    -DZELFS_INFBACK9_SOURCE_DIR="$infback9_source" \
    -DZELFS_LZMA_SDK_SOURCE_DIR="$lzma_sdk_source" \
    -DZELFS_PEER_7Z_DIR="$peer_7z" \
    -DZELFS_FREEDOOM_DIR="$freedoom" \
    -DZELFS_WARNINGS_AS_ERRORS=ON \
    "$@"
}

# The zip conformance corpus: archives from other readers' test suites, each entry with the
# answer the reference readers give. Not part of this repository; used when it is there.
zelfs_corpus="$root/../shared/corpus"

# zelfs_check_corpus LOG COMMAND...: runs the corpus's check, COMMAND (check.py, or
# tests/corpus/remote_check.py for a library of another platform), when the corpus is
# there. A failure fails the caller; a gap (a method or name form not read) is only counted.
zelfs_check_corpus() {
  local log=$1
  shift
  if [ ! -f "$zelfs_corpus/check.py" ]; then
    echo "conformance corpus: skipped ($zelfs_corpus is not there)"
    return 0
  fi
  if ! "$@" >"$log"; then
    grep -v '^gap ' "$log" >&2
    echo "the conformance corpus failed; its log is $log" >&2
    exit 1
  fi
  echo "conformance corpus: gaps by cause"
  sed -n 's/^gap .* -- \([^:]*\):.*/\1/p' "$log" | sort | uniq -c | sort -rn
  tail -n 1 "$log"
}
