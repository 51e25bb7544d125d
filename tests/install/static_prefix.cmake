# SPDX-License-Identifier: MIT
# Builds the two libraries alone as static archives (BUILD_SHARED_LIBS=OFF)
# and installs them into a fresh prefix, which must then hold the archives,
# the headers, the CMake package and the pkg-config files, and no shared
# object.
#   cmake -DSOURCE_DIR=... -DBUILD=... -DPREFIX=... -DGENERATOR=...
#         -DC_COMPILER=... -DCXX_COMPILER=... -DLIBDIR=... -P static_prefix.cmake
cmake_policy(VERSION 3.16)
file(REMOVE_RECURSE "${BUILD}" "${PREFIX}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
endfunction()

run("configuring the static build" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD}"
  -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DSCRIBYTE_BUILD_TESTS=OFF -DSCRIBYTE_BUILD_TOOLS=OFF
  -DSCRIBYTE_BUILD_BENCH=OFF -DSCRIBYTE_BUILD_EXAMPLES=OFF -DSCRIBYTE_BUILD_LAYOUT=OFF)
run("building the static libraries" "${CMAKE_COMMAND}" --build "${BUILD}")
run("installing the static libraries" "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}")

set(failures)
foreach(file IN ITEMS "${LIBDIR}/libscribyte.a" "${LIBDIR}/libscribyte-draw.a"
    include/scribyte.h include/scribyte_draw.h include/scribyte.hpp
    "${LIBDIR}/cmake/scribyte/scribyteConfig.cmake"
    "${LIBDIR}/cmake/scribyte/scribyteStaticTargets.cmake"
    "${LIBDIR}/pkgconfig/scribyte.pc" "${LIBDIR}/pkgconfig/scribyte-draw.pc")
  if(NOT EXISTS "${PREFIX}/${file}")
    list(APPEND failures "${file} is not installed")
  endif()
endforeach()
file(GLOB_RECURSE shared "${PREFIX}/*.so*")
if(shared)
  list(APPEND failures "a static build installs shared objects: ${shared}")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "static install:\n  ${text}")
endif()
