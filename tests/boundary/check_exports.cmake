# Reads the export table of LIBRARY (an ELF shared object with NM, or a DLL with OBJDUMP)
# and fails unless it holds exactly the fifteen functions of the public header. A DLL must also
# import nothing but the system's own DLLs: everything else it needs is inside it.
set(expected
  zelCreateDirectory zelFSClose zelFSCloseFile zelFSCreateFile zelFSGetFilePosition
  zelFSIsFileEof zelFSOpen zelFSReadFile zelFSSeekFile zelFSWriteFile
  zelFSStat zelFSOpenFolder zelFSReadFolder zelFSCloseFolder zelFSOpenLayers)

set(exported "")
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${table}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOUPPER "${dll}" dll)
    if(NOT dll MATCHES "^(KERNEL32|MSVCRT|ADVAPI32|USER32|NTDLL)\\.DLL$")
      message(FATAL_ERROR "${LIBRARY} imports ${dll}, which is not a system DLL")
    endif()
  endforeach()
  # The names follow "[Ordinal/Name Pointer] Table", one "[ n] name" line each.
  string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table[^\n]*\n" "" names "${table}")
  string(REPLACE "\n" ";" lines "${names}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND exported ${CMAKE_MATCH_1})
    elseif(NOT line MATCHES "^[ \t]*$")
      break()
    endif()
  endforeach()
else()
  execute_process(
    COMMAND ${NM} --dynamic --defined-only --format=posix ${LIBRARY}
    OUTPUT_VARIABLE table
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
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
endif()

list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports are [${exported}]\nexpected     [${expected}]")
endif()
message(STATUS "exactly the fifteen exports: ${exported}")
