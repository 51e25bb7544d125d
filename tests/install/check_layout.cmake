# SPDX-License-Identifier: MIT
# Checks what `cmake --install` put in the prefix.
#   cmake -DPREFIX=... -DLIBDIR=... -DINCLUDEDIR=... -DBINDIR=...
#         -DVERSION=... -DPKG_CONFIG=... -DTOOL=ON|OFF -P check_layout.cmake
# An empty PKG_CONFIG skips the pkg-config checks; TOOL says whether the
# build has the tool to install.
cmake_policy(VERSION 3.16)
set(failures)
macro(fail what)
  list(APPEND failures "${what}")
endmacro()

set(lib "${PREFIX}/${LIBDIR}")
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
foreach(name IN ITEMS libscribyte libscribyte-draw)
  if(NOT EXISTS "${lib}/${name}.so.${VERSION}" OR
     IS_SYMLINK "${lib}/${name}.so.${VERSION}")
    fail("${lib}/${name}.so.${VERSION} is not a file")
  endif()
  foreach(link_target IN ITEMS "${name}.so.${major}=${name}.so.${VERSION}"
                               "${name}.so=${name}.so.${major}")
    string(REPLACE "=" ";" pair "${link_target}")
    list(GET pair 0 link)
    list(GET pair 1 target)
    if(NOT IS_SYMLINK "${lib}/${link}")
      fail("${lib}/${link} is not a symbolic link")
    else()
      file(READ_SYMLINK "${lib}/${link}" points_to)
      if(NOT points_to STREQUAL target)
        fail("${lib}/${link} points to ${points_to}, not ${target}")
      endif()
    endif()
  endforeach()
endforeach()

foreach(file IN ITEMS
    "${INCLUDEDIR}/scribyte.h" "${INCLUDEDIR}/scribyte.hpp"
    "${INCLUDEDIR}/scribyte_draw.h"
    "${LIBDIR}/cmake/scribyte/scribyteConfig.cmake"
    "${LIBDIR}/cmake/scribyte/scribyteConfigVersion.cmake"
    "${LIBDIR}/cmake/scribyte/scribyteTargets.cmake"
    "${LIBDIR}/pkgconfig/scribyte.pc" "${LIBDIR}/pkgconfig/scribyte-draw.pc"
    "${BINDIR}/scribyte" "share/doc/scribyte/LICENSE")
  if(NOT TOOL AND file STREQUAL "${BINDIR}/scribyte")
    if(EXISTS "${PREFIX}/${file}")
      fail("${file} is installed by a build without the tool")
    endif()
    continue()
  endif()
  if(NOT EXISTS "${PREFIX}/${file}")
    fail("${file} is not installed")
  endif()
endforeach()

# The version file answers as find_package asks it: same major version,
# and not newer than what is installed.
foreach(ask_answer IN ITEMS 1=TRUE 1.0=TRUE ${VERSION}=TRUE 0.9=FALSE 2=FALSE 2.0=FALSE 1.99=FALSE)
  string(REPLACE "=" ";" pair "${ask_answer}")
  list(GET pair 0 ask)
  list(GET pair 1 answer)
  set(PACKAGE_FIND_VERSION ${ask})
  string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR "${ask}")
  unset(PACKAGE_VERSION_COMPATIBLE)
  include("${PREFIX}/${LIBDIR}/cmake/scribyte/scribyteConfigVersion.cmake")
  if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL answer)
    fail("the package version file answers ${PACKAGE_VERSION_COMPATIBLE} to a request for ${ask}")
  endif()
endforeach()

# pkg-config reads the installed file and finds the prefix from its place.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  foreach(module IN ITEMS scribyte scribyte-draw)
    execute_process(COMMAND "${PKG_CONFIG}" --modversion ${module}
      OUTPUT_VARIABLE pc_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT pc_version STREQUAL VERSION)
      fail("pkg-config --modversion ${module} gave '${pc_version}' (${status})")
    endif()
    execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs ${module}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(seen_include OFF)
    set(seen_lib OFF)
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-I(.+)$")
        file(REAL_PATH "${CMAKE_MATCH_1}" dir)
        file(REAL_PATH "${PREFIX}/${INCLUDEDIR}" want)
        if(dir STREQUAL want)
          set(seen_include ON)
        endif()
      elseif(flag MATCHES "^-L(.+)$")
        file(REAL_PATH "${CMAKE_MATCH_1}" dir)
        file(REAL_PATH "${PREFIX}/${LIBDIR}" want)
        if(dir STREQUAL want)
          set(seen_lib ON)
        endif()
      endif()
    endforeach()
    if(NOT seen_include OR NOT seen_lib OR NOT "-l${module}" IN_LIST flags)
      fail("pkg-config --cflags --libs ${module} gave '${flags}': not -I and -L "
           "of the prefix and -l${module}")
    endif()
  endforeach()
endif()

# The installed tool finds the installed library from its own place.
if(TOOL)
  execute_process(COMMAND "${PREFIX}/${BINDIR}/scribyte" --version
    OUTPUT_VARIABLE tool_version ERROR_VARIABLE tool_error RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT tool_version STREQUAL "scribyte ${VERSION}\n")
    fail("installed scribyte --version gave '${tool_version}${tool_error}' (${status})")
  endif()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "install layout:\n  ${text}")
endif()
