# Packages made with CPack from what `cmake --install` installs, binaries stripped:
#
#   Linux    zelFSBase-VERSION-Linux.tar.gz, and zelfsbase_VERSION_ARCH.deb (its
#            dependencies found by dpkg-shlibdeps)
#   Windows  zelFSBase-VERSION-win64.zip / -win32.zip: bin/zelFSBase.dll,
#            lib/zelFSBase.lib (Visual Studio), lib/zelFSBase.dll.a (mingw),
#            lib/zelFSBase.def, the headers, the licence files
#
# scripts/package builds and tests them all.
set(CPACK_PACKAGE_NAME zelFSBase)
set(CPACK_PACKAGE_VENDOR "The zelFSBase authors")
set(CPACK_PACKAGE_CONTACT "The zelFSBase authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Read and write files in a directory tree or a zip archive through one C API")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_DEBIAN_PACKAGE_NAME zelfsbase)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zelFSBase opens a directory or a zip archive by its path and reads and writes the files
in it by relative UTF-8 names, through ten C functions. Archives are read-only.")
endif()
include(CPack)
