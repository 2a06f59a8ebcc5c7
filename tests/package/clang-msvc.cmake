# A Visual Studio-style build without Visual Studio: clang for the MSVC target, linked by
# lld-link, with no C runtime (msvc_host.c needs none; these machines have no Windows SDK).
# ZELFS_ARCH: x86_64 or i686.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZELFS_ARCH})
set(CMAKE_C_COMPILER clang)
if(ZELFS_ARCH STREQUAL "x86_64")
  set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
else()
  set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
endif()
# No runtime library to link a test program with.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_C_FLAGS_INIT "-ffreestanding -fno-stack-protector")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-fuse-ld=lld -nostdlib -Wl,/entry:mainCRTStartup,/subsystem:console,/nodefaultlib")
if(NOT ZELFS_ARCH STREQUAL "x86_64")
  # As Visual Studio links 32-bit programs: every object must carry SafeSEH's mark.
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,/safeseh")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# None of the Windows SDK's libraries either: msvc_host.c names kernel32's few functions, from
# an import library made for it.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "The libraries every program links")
