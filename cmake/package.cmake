# Packages made with CPack from what `cmake --install` installs, binaries stripped:
#
#   Linux    zelFSBase-VERSION-Linux.tar.gz (the Debian packages are built by debhelper
#            from debian/: Debian's own tools make what Debian users expect of a library)
#   Windows  zelFSBase-VERSION-win64.zip / -win32.zip, in a folder of that name: README.txt,
#            LICENSE.txt, THIRD-PARTY-NOTICES.txt (CRLF), bin/zelFSBase.dll, bin/zelfs.exe,
#            lib/zelFSBase.lib (Visual Studio), lib/zelFSBase.dll.a (mingw),
#            lib/zelFSBase.def, the headers, the CMake package, the sample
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
  # One top folder, zelFSBase-VERSION-winNN, as a zip a Windows user unpacks should have.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
