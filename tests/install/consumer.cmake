# SPDX-License-Identifier: MIT
# Builds and runs the consumer programs against scribyte, one way a user
# would, in a fresh build directory.
#   cmake -DMODE=package|subdirectory|pkg-config|wrong-major|static|
#               static-pkg-config|static-and-shared
#         -DPREFIX=... -DLIBDIR=... -DSOURCE_DIR=... -DWORK_DIR=...
#         -DGENERATOR=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -DPKG_CONFIG=... -DSTATIC_PREFIX=... -P consumer.cmake
# PREFIX holds the shared libraries' install, STATIC_PREFIX the static
# ones'.
cmake_policy(VERSION 3.16)
set(consumer "${CMAKE_CURRENT_LIST_DIR}/consumer")
set(build "${WORK_DIR}/${MODE}")
file(REMOVE_RECURSE "${build}")
file(MAKE_DIRECTORY "${build}")

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${build}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Runs the programs; each checks its dump byte for byte.
function(run_apps c_app cpp_app draw_app)
  run("the C consumer" "${c_app}")
  if(NOT output MATCHES "^c: ok\n")
    message(FATAL_ERROR "the C consumer said:\n${output}")
  endif()
  run("the C++ consumer" "${cpp_app}")
  if(NOT output STREQUAL "c++: ok\n")
    message(FATAL_ERROR "the C++ consumer said:\n${output}")
  endif()
  run("the draw library's consumer" "${draw_app}")
  if(NOT output STREQUAL "draw: ok\n")
    message(FATAL_ERROR "the draw library's consumer said:\n${output}")
  endif()
endfunction()

# Whether each program needs a shared object of ours, as it must or must
# not.
function(check_needed shared)
  foreach(app IN ITEMS c_app cpp_app draw_app)
    execute_process(COMMAND readelf -d "${build}/${app}" OUTPUT_VARIABLE dynamic)
    if(shared AND NOT dynamic MATCHES "NEEDED[^\n]*libscribyte")
      message(FATAL_ERROR "${app} does not load a shared libscribyte:\n${dynamic}")
    elseif(NOT shared AND dynamic MATCHES "NEEDED[^\n]*libscribyte")
      message(FATAL_ERROR "${app} loads a shared libscribyte, not the static one:\n${dynamic}")
    endif()
  endforeach()
endfunction()

set(configure "${CMAKE_COMMAND}" -S "${consumer}" -B "${build}"
  -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")

if(MODE STREQUAL "package")
  run("configuring with find_package(scribyte 1)" ${configure}
      "-DCMAKE_PREFIX_PATH=${PREFIX}")
  run("building" "${CMAKE_COMMAND}" --build "${build}")
  run_apps("${build}/c_app" "${build}/cpp_app" "${build}/draw_app")

elseif(MODE STREQUAL "wrong-major")
  # SameMajorVersion: the installed 1.x does not satisfy a request for 2.
  execute_process(COMMAND ${configure} "-DCMAKE_PREFIX_PATH=${PREFIX}"
      -DSCRIBYTE_WANT=2
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    message(FATAL_ERROR "find_package(scribyte 2) accepted version 1:\n${output}")
  endif()
  if(NOT output MATCHES "compatible with requested version \"2\"" OR
     NOT output MATCHES "version: 1\\.")
    message(FATAL_ERROR "find_package(scribyte 2) failed for another reason:\n${output}")
  endif()

elseif(MODE STREQUAL "subdirectory")
  run("configuring with add_subdirectory" ${configure}
      "-DSCRIBYTE_SOURCE_DIR=${SOURCE_DIR}")
  run("building" "${CMAKE_COMMAND}" --build "${build}")
  run_apps("${build}/c_app" "${build}/cpp_app" "${build}/draw_app")

elseif(MODE STREQUAL "static")
  run("configuring with find_package(scribyte 1), static" ${configure}
      "-DCMAKE_PREFIX_PATH=${STATIC_PREFIX}")
  run("building" "${CMAKE_COMMAND}" --build "${build}")
  check_needed(OFF)
  run_apps("${build}/c_app" "${build}/cpp_app" "${build}/draw_app")

elseif(MODE STREQUAL "static-and-shared")
  # Both builds installed into one prefix: the shared libraries, or the
  # static ones when SCRIBYTE_STATIC asks.
  set(both "${WORK_DIR}/static-and-shared-prefix")
  file(REMOVE_RECURSE "${both}")
  file(COPY "${PREFIX}/" "${STATIC_PREFIX}/" DESTINATION "${both}")
  foreach(static IN ITEMS OFF ON)
    file(REMOVE_RECURSE "${build}")
    file(MAKE_DIRECTORY "${build}")
    run("configuring with SCRIBYTE_STATIC=${static}" ${configure}
        "-DCMAKE_PREFIX_PATH=${both}" "-DSCRIBYTE_STATIC=${static}")
    run("building" "${CMAKE_COMMAND}" --build "${build}")
    if(static)
      check_needed(OFF)
    else()
      check_needed(ON)
    endif()
    run_apps("${build}/c_app" "${build}/cpp_app" "${build}/draw_app")
  endforeach()

elseif(MODE STREQUAL "static-pkg-config")
  # pkg-config --static, and the C compiler alone: the archives need no
  # library but the C library.
  set(ENV{PKG_CONFIG_PATH} "${STATIC_PREFIX}/${LIBDIR}/pkgconfig")
  foreach(pair IN ITEMS c_app=main.c:scribyte draw_app=draw.c:scribyte-draw)
    string(REGEX MATCH "^([^=]+)=([^:]+):(.+)$" _ "${pair}")
    set(app ${CMAKE_MATCH_1})
    set(source ${CMAKE_MATCH_2})
    set(module ${CMAKE_MATCH_3})
    run("pkg-config --static" "${PKG_CONFIG}" --static --cflags --libs ${module})
    string(STRIP "${output}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run("compiling ${app} with the C compiler" "${C_COMPILER}" -std=c99 -Wall
        "${consumer}/${source}" -o ${app} ${flags})
  endforeach()
  run("pkg-config --static" "${PKG_CONFIG}" --static --cflags --libs scribyte scribyte-draw)
  string(STRIP "${output}" both_flags)
  separate_arguments(both_flags UNIX_COMMAND "${both_flags}")
  run("compiling the C++ consumer" "${CXX_COMPILER}" -std=c++17 -Wall
      "${consumer}/main.cpp" -o cpp_app ${both_flags})
  check_needed(OFF)
  run_apps("${build}/c_app" "${build}/cpp_app" "${build}/draw_app")

elseif(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  run("pkg-config" "${PKG_CONFIG}" --cflags --libs scribyte)
  string(STRIP "${output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run("compiling the C consumer" "${C_COMPILER}" -std=c99 -Wall -Werror
      "${consumer}/main.c" -o c_app ${flags})
  run("pkg-config" "${PKG_CONFIG}" --cflags --libs scribyte-draw)
  string(STRIP "${output}" draw_flags)
  separate_arguments(draw_flags UNIX_COMMAND "${draw_flags}")
  run("pkg-config" "${PKG_CONFIG}" --cflags --libs scribyte scribyte-draw)
  string(STRIP "${output}" both_flags)
  separate_arguments(both_flags UNIX_COMMAND "${both_flags}")
  run("compiling the C++ consumer" "${CXX_COMPILER}" -std=c++17 -Wall -Werror
      "${consumer}/main.cpp" -o cpp_app ${both_flags})
  run("compiling the draw library's consumer" "${C_COMPILER}" -std=c99 -Wall -Werror
      "${consumer}/draw.c" -o draw_app ${draw_flags})
  # A plain compile has no run path: the loader is told where the library is.
  set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
  run_apps("${build}/c_app" "${build}/cpp_app" "${build}/draw_app")

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
