# Reads the defined dynamic symbols of LIBRARY with NM and fails unless they are exactly the
# ten functions of the public header.
set(expected
  zelCreateDirectory zelFSClose zelFSCloseFile zelFSCreateFile zelFSGetFilePosition
  zelFSIsFileEof zelFSOpen zelFSReadFile zelFSSeekFile zelFSWriteFile)

execute_process(
  COMMAND ${NM} --dynamic --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE table
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${table}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ([A-Za-z]) ")
    set(name ${CMAKE_MATCH_1})
    set(type ${CMAKE_MATCH_2})
    # Version-script nodes are absolute symbols, not code or data.
    if(NOT type STREQUAL "A")
      list(APPEND exported ${name})
    endif()
    if(NOT type STREQUAL "T" AND NOT type STREQUAL "A")
      message(FATAL_ERROR "${name} is exported as type ${type}, not as a function")
    endif()
  endif()
endforeach()

list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports are [${exported}]\nexpected     [${expected}]")
endif()
message(STATUS "exactly the ten exports: ${exported}")
