# Installs the build into a staging prefix, then builds examples/consumer against it twice
# (through the CMake package and through pkg-config) and runs each program on the sample.
#
# Variables: BUILD_DIR, STAGE, LIBDIR (relative to STAGE), STATIC (the library is a static
# one), INSTALLED (STAGE already holds the installation, unpacked from a package), CONSUMER_SOURCE, SAMPLE_ARCHIVE, EXPECTED (a file whose bytes the consumers must
# print), NAME (its name in the archive), C_COMPILER, CXX_COMPILER, PKG_CONFIG, GENERATOR.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_sample_from program)
  run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${STAGE}/${LIBDIR}"
      ${program} ${SAMPLE_ARCHIVE} ${NAME})
  file(READ ${EXPECTED} expected)
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "${program} printed\n${run_output}\ninstead of\n${expected}")
  endif()
  message(STATUS "ok: ${program}")
endfunction()

if(NOT INSTALLED)
  file(REMOVE_RECURSE ${STAGE})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE})
endif()

# What a user finds in the prefix.
if(STATIC)
  set(library_files ${LIBDIR}/libzelFSBase.a)
  set(pkg_config_libs --libs --static)
else()
  set(library_files ${LIBDIR}/libzelFSBase.so ${LIBDIR}/libzelFSBase.so.1)
  set(pkg_config_libs --libs)
endif()
foreach(path
    ${library_files} include/zelFSBase.h include/zelFSBase.hpp include/zelFSBase_version.h
    bin/zelfs
    share/doc/zelFSBase/LICENSE share/doc/zelFSBase/THIRD-PARTY-NOTICES share/man/man1/zelfs.1
    ${LIBDIR}/cmake/zelFSBase/zelFSBaseConfig.cmake
    ${LIBDIR}/cmake/zelFSBase/zelFSBaseConfigVersion.cmake
    ${LIBDIR}/pkgconfig/zelFSBase.pc share/zelFSBase/sample/assets.zip)
  if(NOT EXISTS ${STAGE}/${path})
    message(FATAL_ERROR "the installation lacks ${path}")
  endif()
endforeach()
run(${STAGE}/bin/zelfs --version) # finds its library through its relative run path
# The installed demo finds the installed sample from its own place, and cleans up after it.
set(demo_tmp ${STAGE}-tmp)
file(REMOVE_RECURSE ${demo_tmp})
file(MAKE_DIRECTORY ${demo_tmp})
run(${CMAKE_COMMAND} -E env TMPDIR=${demo_tmp} ${STAGE}/bin/zelfs demo)
if(NOT run_output MATCHES "folder:  ${STAGE}/share/zelFSBase/sample/assets\n")
  message(FATAL_ERROR "the installed demo did not read the installed sample:\n${run_output}")
endif()
file(GLOB demo_left ${demo_tmp}/*)
if(demo_left)
  message(FATAL_ERROR "the demo left ${demo_left} behind")
endif()

# 1. find_package(zelFSBase) in a CMake project.
set(cmake_build ${STAGE}-consumer-cmake)
file(REMOVE_RECURSE ${cmake_build})
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${cmake_build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${STAGE} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${cmake_build})
expect_sample_from(${cmake_build}/consumer_c)
expect_sample_from(${cmake_build}/consumer_cpp)
# The listing: every name of the sample, alike from its folder, its archive and the two laid
# one over the other.
get_filename_component(sample_folder ${EXPECTED} DIRECTORY)
run(${cmake_build}/consumer_walk ${sample_folder})
set(from_folder "${run_output}")
run(${cmake_build}/consumer_walk ${SAMPLE_ARCHIVE})
if(NOT run_output STREQUAL from_folder OR NOT from_folder MATCHES "levels/world-1/map.txt")
  message(FATAL_ERROR "consumer_walk lists the folder and the archive apart:\n${from_folder}\n"
                      "${run_output}")
endif()
run(${cmake_build}/consumer_walk ${sample_folder} ${SAMPLE_ARCHIVE})
if(NOT run_output STREQUAL from_folder)
  message(FATAL_ERROR "consumer_walk lists the layers apart:\n${run_output}")
endif()
# The SDL adapter, where the installation has it (SDL 2 was found when it was built).
if(EXISTS ${STAGE}/${LIBDIR}/cmake/zelFSBase/zelFSBaseSdlTargets.cmake)
  foreach(path include/zelFSBase_sdl.h ${LIBDIR}/libzelFSBase_sdl.a)
    if(NOT EXISTS ${STAGE}/${path})
      message(FATAL_ERROR "the installation lacks ${path}")
    endif()
  endforeach()
  expect_sample_from(${cmake_build}/consumer_sdl)
endif()

# 2. pkg-config, with the compilers called by hand.
set(pc_build ${STAGE}-consumer-pkgconfig)
file(REMOVE_RECURSE ${pc_build})
file(MAKE_DIRECTORY ${pc_build})
set(ENV{PKG_CONFIG_PATH} ${STAGE}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --cflags zelFSBase)
separate_arguments(cflags UNIX_COMMAND "${run_output}")
run(${PKG_CONFIG} ${pkg_config_libs} zelFSBase)
separate_arguments(libs UNIX_COMMAND "${run_output}")
run(${C_COMPILER} -std=c99 ${cflags} ${CONSUMER_SOURCE}/consumer.c ${libs}
    -o ${pc_build}/consumer_c)
run(${CXX_COMPILER} -std=c++17 ${cflags} ${CONSUMER_SOURCE}/consumer.cpp ${libs}
    -o ${pc_build}/consumer_cpp)
expect_sample_from(${pc_build}/consumer_c)
expect_sample_from(${pc_build}/consumer_cpp)
