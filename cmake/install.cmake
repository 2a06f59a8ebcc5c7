# Installation: the library with its SONAME links, the public header, a CMake package
# (zelFSBase::zelFSBase) with a version file, and a pkg-config file, under GNUInstallDirs.
include(CMakePackageConfigHelpers)

set(zelfs_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zelFSBase)

set_target_properties(zelFSBase PROPERTIES PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/zelFSBase.h)
install(TARGETS zelFSBase EXPORT zelFSBaseTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT zelFSBaseTargets
  NAMESPACE zelFSBase::
  DESTINATION ${zelfs_cmake_dir})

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
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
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
