# cmake -DNM=nm -DHOST=program -DARCHIVE=sample.zip -P check_static_host.cmake
#
# The host, linked with an installed minizip and the static zelFSBase, must take minizip's
# functions from minizip's shared library (undefined in the program), none from ours; then
# both must read the sample.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${NM} ${HOST} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
foreach(function unzOpen unzLocateFile unzClose)
  if(NOT table MATCHES "\n *U ${function}\n")
    string(REGEX MATCH "[^\n]* ${function}\n" line "${table}")
    message(FATAL_ERROR "${HOST} does not take ${function} from the installed minizip: ${line}")
  endif()
endforeach()
execute_process(COMMAND ${HOST} ${ARCHIVE} hello.txt RESULT_VARIABLE result
  COMMAND_ECHO STDOUT)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${HOST} could not read the sample through both libraries")
endif()
