# examples/python/read_asset.py declares every function of the header, and reads a file of
# the sample archive through the built library, byte for byte. Variables: PYTHON, SCRIPT,
# HEADER, LIBRARY, ARCHIVE, NAME, EXPECTED.
file(READ ${HEADER} header)
file(READ ${SCRIPT} script)
string(REGEX MATCHALL "ZELFS_CALL [a-zA-Z]+\\(" functions "${header}")
list(LENGTH functions count)
if(NOT count EQUAL 10)
  message(FATAL_ERROR "the header declares ${count} functions, not ten")
endif()
foreach(function IN LISTS functions)
  string(REGEX REPLACE "ZELFS_CALL ([a-zA-Z]+)\\(" "\\1" function "${function}")
  if(NOT script MATCHES "\"${function}\": \\(")
    message(FATAL_ERROR "read_asset.py does not declare ${function}")
  endif()
endforeach()
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${LIBRARY} ${ARCHIVE} ${NAME}
  OUTPUT_VARIABLE printed RESULT_VARIABLE status ERROR_VARIABLE errors)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT printed STREQUAL expected)
  message(FATAL_ERROR "read_asset.py (status ${status}) printed\n${printed}\n${errors}")
endif()
