# cmake -DCOMPILER=cc -DFLAGS=... -DREADELF=readelf -DOBJCOPY=objcopy -DAR=ar -DARCHIVE=lib.a
#       -P localize_static.cmake
#
# Links the archive's objects into one relocatable object, makes its hidden symbols local
# (they can only be reached from inside it now), and makes the archive of that one object.
# Weak hidden symbols stay as they are: they name sections that the final link may take from
# another object (inline functions and template instances, in COMDAT groups), and a local
# symbol there would point into a section the link throws away.
cmake_minimum_required(VERSION 3.20)
foreach(variable COMPILER READELF OBJCOPY AR ARCHIVE)
  if(NOT ${variable})
    message(FATAL_ERROR "localize_static.cmake: ${variable} is not set")
  endif()
endforeach()
set(combined "${ARCHIVE}.o")
execute_process(
  COMMAND ${COMPILER} ${FLAGS} -r -nostdlib -no-pie -o ${combined}
          -Wl,--whole-archive ${ARCHIVE} -Wl,--no-whole-archive
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${READELF} -sW ${combined} OUTPUT_VARIABLE table
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${table}")
set(hidden "")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +GLOBAL +HIDDEN +([0-9]+|COM) +([^ ]+)$")
    string(APPEND hidden "${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE "${combined}.local" "${hidden}")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${combined}.local ${combined}
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${ARCHIVE} ${combined}.local)
execute_process(COMMAND ${AR} rcs ${ARCHIVE} ${combined} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${combined})
