# examples/python/read_asset.py declares every one of the header's ten functions (the five
# beside them are not a reader's), and reads a file of the sample archive through the
# built library, byte for byte. Variables: PYTHON, SCRIPT, HEADER, LIBRARY, ARCHIVE, NAME,
# EXPECTED.
file(READ ${HEADER} header)
string(FIND "${header}" "---- Seeing what is there" five)
if(five GREATER 0)
  string(SUBSTRING "${header}" 0 ${five} header)
endif()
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

# An empty entry and an empty file read as no bytes; a missing name fails with its reason.
set(work ${CMAKE_CURRENT_BINARY_DIR}/read_asset_work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/folder)
file(WRITE ${work}/folder/empty "")
execute_process(COMMAND ${PYTHON} -c
  "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').writestr('empty', b'')"
  ${work}/empty.zip RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write ${work}/empty.zip")
endif()
foreach(fs IN ITEMS ${work}/empty.zip ${work}/folder)
  execute_process(COMMAND ${PYTHON} ${SCRIPT} ${LIBRARY} ${fs} empty
    OUTPUT_VARIABLE printed RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT printed STREQUAL "")
    message(FATAL_ERROR "read_asset.py on an empty file in ${fs} (status ${status}): "
      "${printed}${errors}")
  endif()
endforeach()
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${LIBRARY} ${work}/empty.zip missing
  OUTPUT_VARIABLE printed RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 1 OR NOT errors MATCHES "cannot read missing in .*: No such file or directory")
  message(FATAL_ERROR "read_asset.py on a missing name (status ${status}): ${errors}")
endif()
file(REMOVE_RECURSE ${work})
