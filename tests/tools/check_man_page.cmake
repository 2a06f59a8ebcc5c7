# The manual page renders without a warning from man, and documents every command the
# tool's --help lists. Variables: MAN, PAGE, ZELFS.
execute_process(COMMAND ${MAN} --warnings -E UTF-8 -l ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE} (status ${status}):\n${warnings}")
endif()
execute_process(COMMAND ${ZELFS} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
string(REGEX MATCH "Subcommands:\n.*" commands "${help}")
string(REGEX MATCHALL "\n  [a-z]+ " commands "${commands}")
if(NOT commands)
  message(FATAL_ERROR "zelfs --help lists no commands:\n${help}")
endif()
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  if(NOT page MATCHES "\n       ${command} ")
    message(FATAL_ERROR "the manual page does not document zelfs ${command}")
  endif()
endforeach()
