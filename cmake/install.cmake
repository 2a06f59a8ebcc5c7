# Installation: the library (with its SONAME links, when shared), the public headers (C, and
# the header-only C++ face), a CMake package (zelFSBase::zelFSBase) with a version file, a
# pkg-config file and the licence files, under GNUInstallDirs.
include(CMakePackageConfigHelpers)

set(zelfs_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zelFSBase)

set_target_properties(zelFSBase PROPERTIES PUBLIC_HEADER
  "${PROJECT_SOURCE_DIR}/include/zelFSBase.h;${PROJECT_SOURCE_DIR}/include/zelFSBase.hpp;\
${PROJECT_BINARY_DIR}/include/zelFSBase_version.h")
install(TARGETS zelFSBase EXPORT zelFSBaseTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT zelFSBaseTargets
  NAMESPACE zelFSBase::
  DESTINATION ${zelfs_cmake_dir})

# A static library's users link what it links: its package finds those again.
set(ZELFS_CONFIG_DEPENDENCIES "")
set(zelfs_pc_requires "")
set(ZELFS_PC_CFLAGS "")
set(ZELFS_PC_LIBS_PRIVATE "")
if(NOT ZELFS_SHARED)
  get_property(zelfs_system_libraries GLOBAL PROPERTY ZELFS_SYSTEM_LIBRARIES)
  set(lines "include(CMakeFindDependencyMacro)")
  foreach(library IN LISTS zelfs_system_libraries)
    if(library STREQUAL "ZLIB::ZLIB")
      list(APPEND lines "find_dependency(ZLIB)")
      list(APPEND zelfs_pc_requires zlib)
    elseif(library STREQUAL "BZip2::BZip2")
      list(APPEND lines "find_dependency(BZip2)")
      string(APPEND ZELFS_PC_LIBS_PRIVATE " -lbz2")
    elseif(library MATCHES "^PkgConfig::(.*)$")
      set(prefix ${CMAKE_MATCH_1})
      set(module ${${prefix}_MODULE_NAME})
      if(NOT module)
        string(TOLOWER "lib${prefix}" module)
      endif()
      list(APPEND lines "find_dependency(PkgConfig)"
        "pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${module})")
      list(APPEND zelfs_pc_requires ${module})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES lines)
  string(JOIN "\n" ZELFS_CONFIG_DEPENDENCIES ${lines})
  set(ZELFS_PC_CFLAGS " -DZELFS_STATIC")
  # The library is C++: a C program linking it statically needs the C++ runtime.
  string(APPEND ZELFS_PC_LIBS_PRIVATE " -lstdc++ -lm")
endif()
string(JOIN " " ZELFS_PC_REQUIRES_PRIVATE ${zelfs_pc_requires})

configure_package_config_file(cmake/zelFSBaseConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelFSBaseConfig.cmake
  INSTALL_DESTINATION ${zelfs_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelFSBaseConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/zelFSBaseConfig.cmake
  ${PROJECT_BINARY_DIR}/zelFSBaseConfigVersion.cmake
  DESTINATION ${zelfs_cmake_dir})

# The .pc file finds the prefix from its own place (${pcfiledir}), so an installation can
# be moved, or staged with --prefix or DESTDIR, and still be found.
# A system's package turns that off (ZELFS_PC_RELOCATABLE): its .pc then names the prefix
# itself, and pkg-config leaves out the system folders (a plain -lzelFSBase).
option(ZELFS_PC_RELOCATABLE "Let the .pc file find the prefix from its own place" ON)
if(NOT ZELFS_PC_RELOCATABLE OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR
   IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZELFS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZELFS_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(ZELFS_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH zelfs_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" zelfs_up "${zelfs_up}")
  set(ZELFS_PC_PREFIX "\${pcfiledir}/${zelfs_up}")
  set(ZELFS_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZELFS_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/zelFSBase.pc.in ${PROJECT_BINARY_DIR}/zelFSBase.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelFSBase.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(WIN32)
  # What a Windows user opens first, at the top of the zip: a note on using the DLL, and the
  # licences as text files with Windows' line endings.
  set(zelfs_bits 64)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(zelfs_bits 32)
  endif()
  configure_file(cmake/windows-readme.txt.in ${PROJECT_BINARY_DIR}/windows/README.txt @ONLY)
  foreach(name README LICENSE THIRD-PARTY-NOTICES)
    if(name STREQUAL "README")
      file(READ ${PROJECT_BINARY_DIR}/windows/README.txt text)
    else()
      file(READ ${PROJECT_SOURCE_DIR}/${name} text)
    endif()
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/windows/${name}.txt "${text}")
    install(FILES ${PROJECT_BINARY_DIR}/windows/${name}.txt DESTINATION .)
  endforeach()
else()
  install(FILES LICENSE THIRD-PARTY-NOTICES DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

if(WIN32 AND ZELFS_SHARED)
  # Beside the mingw import library: the .def and the import library for Visual Studio.
  install(FILES ${PROJECT_SOURCE_DIR}/src/boundary/exports.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME zelFSBase.def)
  install(FILES ${zelfs_msvc_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
