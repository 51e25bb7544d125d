# SPDX-License-Identifier: MIT
# Installs the build tree into a fresh, empty prefix, each file once.
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DCONFIG=...] -P install_prefix.cmake
cmake_policy(VERSION 3.16)
file(REMOVE_RECURSE "${PREFIX}")
set(config)
if(CONFIG)
  set(config --config "${CONFIG}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
# Each file is installed by one rule: a file named twice in the install's
# own account ("-- Installing: F", "-- Up-to-date: F") would be listed
# twice in install_manifest.txt.
string(REGEX MATCHALL "-- (Installing|Up-to-date): [^\n]*" lines "${output}")
set(seen)
set(twice)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^-- [^:]*: " "" file "${line}")
  if(file IN_LIST seen)
    list(APPEND twice "${file}")
  endif()
  list(APPEND seen "${file}")
endforeach()
if(twice)
  list(JOIN twice "\n  " text)
  message(FATAL_ERROR "installed more than once:\n  ${text}")
endif()
