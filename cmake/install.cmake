# SPDX-License-Identifier: MIT
# Install rules: the two shared objects with their links, the C headers and
# the C++ wrapper, a CMake package exporting scribyte::scribyte and
# scribyte::draw, a pkg-config file for each library, the Python package,
# and the debugger commands. Included by the top-level CMakeLists.txt once
# both library targets exist.
include(CMakePackageConfigHelpers)

set(SCRIBYTE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/scribyte)

# The export names are scribyte::scribyte and scribyte::draw, as the ALIAS
# targets are for add_subdirectory users.
install(TARGETS scribyte scribyte_draw EXPORT scribyteTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/scribyte.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

set_target_properties(scribyte_draw PROPERTIES EXPORT_NAME draw)
# A static build's targets have a file of their own, so that a shared and
# a static build can be installed into one prefix (scribyteConfig.cmake
# chooses).
if(BUILD_SHARED_LIBS)
  set(SCRIBYTE_TARGETS_FILE scribyteTargets.cmake)
else()
  set(SCRIBYTE_TARGETS_FILE scribyteStaticTargets.cmake)
endif()
install(EXPORT scribyteTargets
  NAMESPACE scribyte::
  FILE ${SCRIBYTE_TARGETS_FILE}
  DESTINATION ${SCRIBYTE_CMAKE_DIR} COMPONENT development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/scribyteConfig.cmake.in
  ${PROJECT_BINARY_DIR}/scribyteConfig.cmake
  INSTALL_DESTINATION ${SCRIBYTE_CMAKE_DIR})
# 1.x satisfies any request for 1.y with y <= x; 2.0 would not.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/scribyteConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/scribyteConfig.cmake
  ${PROJECT_BINARY_DIR}/scribyteConfigVersion.cmake
  DESTINATION ${SCRIBYTE_CMAKE_DIR} COMPONENT development)

# pkg-config files, written when installing (cmake/install_files.cmake)
# for the prefix installed to then, so that `cmake --install --prefix DIR`
# counts: for /usr and /usr/local the prefix as it is, so that pkg-config
# prints plain -I/usr/include; for any other prefix one found from the .pc
# file's own place (${pcfiledir}), so the tree can be moved.
set(SCRIBYTE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(CODE "
  set(SCRIBYTE_STEP pkg-config)
  set(SCRIBYTE_PC_DIR \"${SCRIBYTE_PC_DIR}\")
  set(SCRIBYTE_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(SCRIBYTE_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(SCRIBYTE_PC_SOURCE \"${CMAKE_CURRENT_LIST_DIR}\")
  set(SCRIBYTE_WORK \"${PROJECT_BINARY_DIR}/install-files\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_files.cmake\")"
  COMPONENT development)

# `cmake --build build --target uninstall` removes what the last install
# from this build tree put in place, as install_manifest.txt lists it.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
    COMMENT "Removing the files of the last install"
    VERBATIM)
endif()

# The Python package and the debugger commands load the shared draw
# library: a static build leaves them to a shared one.
if(NOT BUILD_SHARED_LIBS)
  return()
endif()

# The Python package, installed once, into the site folder for the prefix
# of the interpreter the build was configured with (Python3_EXECUTABLE;
# without one, the python3 on the PATH when installing), so that `import
# scribyte` needs no PYTHONPATH; for --prefix /usr on Debian, Debian's own
# /usr/lib/python3/dist-packages whatever that interpreter is. The
# debugger commands, whose embedded Python may be another interpreter,
# read that folder's place from share/scribyte/python-site.
find_package(Python3 COMPONENTS Interpreter QUIET)
set(SCRIBYTE_PYTHON_SITE "" CACHE STRING
  "Where cmake --install puts the Python package (relative: to the prefix); empty: the site folder of Python3_EXECUTABLE for the prefix")
if(NOT Python3_Interpreter_FOUND AND NOT SCRIBYTE_PYTHON_SITE)
  message(STATUS "scribyte: no python3 yet: cmake --install looks for one "
                 "on the PATH to name the Python package's site folder")
endif()
set(SCRIBYTE_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/scribyte)
install(CODE "
  set(SCRIBYTE_STEP python)
  set(SCRIBYTE_PYTHON \"${Python3_EXECUTABLE}\")
  set(SCRIBYTE_PYTHON_SITE \"${SCRIBYTE_PYTHON_SITE}\")
  set(SCRIBYTE_PYTHON_SOURCE \"${PROJECT_SOURCE_DIR}/python/scribyte\")
  set(SCRIBYTE_SITE_SCRIPT \"${CMAKE_CURRENT_LIST_DIR}/python_site.py\")
  set(SCRIBYTE_WORK \"${PROJECT_BINARY_DIR}/install-files\")
  set(SCRIBYTE_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(SCRIBYTE_MULTIARCH \"${CMAKE_LIBRARY_ARCHITECTURE}\")
  set(SCRIBYTE_SHARE_DIR \"${SCRIBYTE_SHARE_DIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_files.cmake\")"
  COMPONENT runtime)

# The debugger commands; each finds the Python package through
# share/scribyte/python-site, and loads through a symbolic link too (as
# /etc/gdb/gdbinit.d/ is used).
install(FILES ${PROJECT_SOURCE_DIR}/gdb/scribyte.py
  DESTINATION ${SCRIBYTE_SHARE_DIR}/gdb COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/lldb/scribyte_lldb.py
  DESTINATION ${SCRIBYTE_SHARE_DIR}/lldb COMPONENT runtime)
