# How the build finds the code it links or compiles in, and what it tells about it.
#
# Each dependency is looked for as an installed package first (find_package, pkg-config),
# then as a source tree: one named with its ZELFS_<DEP>_SOURCE_DIR, by default under the
# cache that scripts/deps/ fills from Debian's source packages. A compression method whose
# code is found neither way is left out (its entries then answer null), unless
# ZELFS_WITH_<METHOD> is ON, which requires it; OFF leaves it out.

# Where scripts/deps/ unpack sources: ZELFS_DEPS_CACHE, else $XDG_CACHE_HOME/zelfs (when it
# is set and not empty, as the XDG rules say), else ~/.cache/zelfs.
set(zelfs_default_deps_cache "$ENV{ZELFS_DEPS_CACHE}")
if(NOT zelfs_default_deps_cache)
  if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(zelfs_default_deps_cache "$ENV{XDG_CACHE_HOME}/zelfs")
  else()
    set(zelfs_default_deps_cache "$ENV{HOME}/.cache/zelfs")
  endif()
endif()

# Installed packages are looked for unless the build compiles everything it bundles
# (ZELFS_CODECS_FROM_SOURCE, the Windows DLLs' way) or crosses to another system, whose
# packages pkg-config on this one would not tell apart from its own.
if(CMAKE_CROSSCOMPILING)
  set(zelfs_system_default OFF)
else()
  set(zelfs_system_default ON)
endif()

# The lines of the configure summary.
set_property(GLOBAL PROPERTY ZELFS_SUMMARY "")
function(zelfs_summary what how)
  string(LENGTH "${what}" length)
  math(EXPR pad "31 - ${length}")
  if(pad LESS 1)
    set(pad 1)
  endif()
  string(REPEAT " " ${pad} spaces)
  set_property(GLOBAL APPEND PROPERTY ZELFS_SUMMARY "  ${what}${spaces}${how}")
endfunction()

# Prints the summary, and writes the methods it says are read, as words a package's
# description can hold, to methods-read.txt in the build tree ("deflate, bzip2, ..."):
# the Debian packages describe what their own build reads from it.
function(zelfs_print_summary)
  get_property(lines GLOBAL PROPERTY ZELFS_SUMMARY)
  message(STATUS "")
  message(STATUS "zelFSBase ${PROJECT_VERSION}: what this build reads, and with what")
  set(methods "")
  foreach(line IN LISTS lines)
    message(STATUS "${line}")
    # "  LZMA (14), xz (95), PPMd (98)  yes: ..." -> LZMA, xz, PPMd
    if(line MATCHES "^  (.*\\([0-9][0-9 to]*\\)) +yes")
      string(REGEX REPLACE " \\([0-9][0-9 to]*\\)" "" read "${CMAKE_MATCH_1}")
      string(REPLACE ", " ";" read "${read}")
      list(APPEND methods ${read})
    endif()
  endforeach()
  message(STATUS "")
  list(JOIN methods ", " methods)
  file(WRITE ${PROJECT_BINARY_DIR}/methods-read.txt "${methods}\n")
endfunction()

# ZELFS_WITH_<METHOD>: AUTO (read it when its code is found), ON (required) or OFF.
function(zelfs_method_option name doc)
  set(ZELFS_WITH_${name} AUTO CACHE STRING "${doc}: AUTO (when found), ON (required) or OFF")
  set_property(CACHE ZELFS_WITH_${name} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${ZELFS_WITH_${name}}" mode)
  if(mode MATCHES "^(ON|YES|TRUE|Y|1)$")
    set(mode ON)
  elseif(mode MATCHES "^(OFF|NO|FALSE|N|0)$")
    set(mode OFF)
  elseif(NOT mode STREQUAL "AUTO")
    message(FATAL_ERROR "ZELFS_WITH_${name} is ${ZELFS_WITH_${name}}: AUTO, ON or OFF")
  endif()
  set(zelfs_with_${name} ${mode} PARENT_SCOPE)
endfunction()

# Records whether a method is read: found is how ("" when its code was not found). Without
# it, a required method stops the configure; otherwise the summary says what would bring it.
function(zelfs_method_result name label found hint)
  if(found)
    zelfs_summary("${label}" "yes: ${found}")
  elseif(zelfs_with_${name} STREQUAL "OFF")
    zelfs_summary("${label}" "no (ZELFS_WITH_${name}=OFF)")
  elseif(zelfs_with_${name} STREQUAL "ON")
    message(FATAL_ERROR "ZELFS_WITH_${name} is ON, but ${hint}")
  else()
    zelfs_summary("${label}" "no: ${hint}")
  endif()
endfunction()
