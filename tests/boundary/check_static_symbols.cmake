# cmake -DNM=nm -DARCHIVE=libzelFSBase.a -P check_static_symbols.cmake
#
# The static library's strong global definitions must be the fifteen functions of the public
# header. Beside them only what C++ forces may stay global: weak or unique definitions of
# inline functions, template instances and their type information, which a final link
# merges with other copies (each is listed). Everything else, the bundled third-party code
# (minizip, the LZMA SDK, infback9...) and the library's own insides, must be local.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${NM} -C --defined-only -g ${ARCHIVE} OUTPUT_VARIABLE table
  COMMAND_ERROR_IS_FATAL ANY)
set(expected zelCreateDirectory zelFSClose zelFSCloseFile zelFSCreateFile
  zelFSGetFilePosition zelFSIsFileEof zelFSOpen zelFSReadFile zelFSSeekFile zelFSWriteFile
  zelFSStat zelFSOpenFolder zelFSReadFolder zelFSCloseFolder zelFSOpenLayers)
string(REPLACE "\n" ";" lines "${table}")
set(functions "")
set(forced "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.*)$")
    set(kind ${CMAKE_MATCH_1})
    set(name "${CMAKE_MATCH_2}")
    if(kind STREQUAL "T" AND name IN_LIST expected)
      list(APPEND functions ${name})
    elseif(kind MATCHES "^[WVu]$")
      list(APPEND forced "${kind} ${name}")
    else()
      message(FATAL_ERROR "${ARCHIVE} defines a global that is not one of the fifteen: ${line}")
    endif()
  endif()
endforeach()
list(SORT functions)
list(SORT expected)
if(NOT functions STREQUAL expected)
  message(FATAL_ERROR "${ARCHIVE} defines ${functions}, not the fifteen functions")
endif()
list(LENGTH forced count)
message(STATUS "the fifteen functions; and ${count} weak definitions of inline functions, template instances and type information:")
foreach(line IN LISTS forced)
  message(STATUS "  ${line}")
endforeach()
