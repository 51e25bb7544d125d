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
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/scribyte.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

set_target_properties(scribyte_draw PROPERTIES EXPORT_NAME draw)
install(EXPORT scribyteTargets
  NAMESPACE scribyte::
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

# pkg-config: the prefix is found from the .pc file's own place, so the
# file stays right when the tree is installed with `cmake --install
# --prefix DIR` or moved afterwards. Absolute install directories are
# written as they are.
set(SCRIBYTE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${SCRIBYTE_PC_DIR}")
  set(SCRIBYTE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH SCRIBYTE_PC_UP "/root/${SCRIBYTE_PC_DIR}" "/root")
  string(REGEX REPLACE "/$" "" SCRIBYTE_PC_UP "${SCRIBYTE_PC_UP}")
  set(SCRIBYTE_PC_PREFIX "\${pcfiledir}/${SCRIBYTE_PC_UP}")
endif()
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(SCRIBYTE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(SCRIBYTE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
foreach(pc IN ITEMS scribyte scribyte-draw)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in
    ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${SCRIBYTE_PC_DIR} COMPONENT development)
endforeach()

# The Python package, in the interpreter's own site folder for the prefix,
# so that `import scribyte` needs no PYTHONPATH: worked out by that
# interpreter when installing (cmake/install_python.cmake). Without a
# python3 when configuring, the install looks for one on the PATH then: a
# python3 installed after the build still gets the package.
find_package(Python3 COMPONENTS Interpreter QUIET)
set(SCRIBYTE_PYTHON_SITE "" CACHE STRING
  "Where cmake --install puts the Python package (relative: to the prefix); empty: the interpreter's site folder for the prefix")
if(NOT Python3_Interpreter_FOUND AND NOT SCRIBYTE_PYTHON_SITE)
  message(STATUS "scribyte: no python3 yet: cmake --install looks for one "
                 "on the PATH to name the Python package's site folder")
endif()
install(CODE "
  set(SCRIBYTE_PYTHON \"${Python3_EXECUTABLE}\")
  set(SCRIBYTE_PYTHON_SITE \"${SCRIBYTE_PYTHON_SITE}\")
  if(NOT SCRIBYTE_PYTHON AND NOT SCRIBYTE_PYTHON_SITE)
    find_program(_scribyte_python3 NAMES python3)
    set(SCRIBYTE_PYTHON \"\${_scribyte_python3}\")
  endif()
  if(SCRIBYTE_PYTHON OR SCRIBYTE_PYTHON_SITE)
    set(SCRIBYTE_PYTHON_SOURCE \"${PROJECT_SOURCE_DIR}/python/scribyte\")
    set(SCRIBYTE_PYTHON_WORK \"${PROJECT_BINARY_DIR}/python/site\")
    set(SCRIBYTE_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/install_python.cmake\")
  else()
    message(STATUS \"No python3 on the PATH: the Python package is only under \"
                   \"share/scribyte/python (install python3, then install again)\")
  endif()"
  COMPONENT runtime)

# The gdb command, and beside it under share/scribyte/ the Python package
# it finds as ../python/ (as in the source tree), for prefixes whose site
# folder gdb's Python does not read. _libdir.py gives the library
# directory relative to the package's folder, so the prefix can move.
set(SCRIBYTE_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/scribyte)
set(SCRIBYTE_MODULE_DIR ${SCRIBYTE_SHARE_DIR}/python/scribyte)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${SCRIBYTE_MODULE_DIR}")
  set(SCRIBYTE_MODULE_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
else()
  file(RELATIVE_PATH SCRIBYTE_MODULE_LIBDIR
    "/root/${SCRIBYTE_MODULE_DIR}" "/root/${CMAKE_INSTALL_LIBDIR}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/python/_libdir.py
  "# Written by the install rules: where libscribyte-draw is, from this folder.\n"
  "LIBDIR = \"${SCRIBYTE_MODULE_LIBDIR}\"\n")
# Every module of the package: the drawing and what the debugger commands
# share.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/scribyte/
  DESTINATION ${SCRIBYTE_MODULE_DIR} COMPONENT runtime
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/python/_libdir.py
  DESTINATION ${SCRIBYTE_MODULE_DIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/gdb/scribyte.py
  DESTINATION ${SCRIBYTE_SHARE_DIR}/gdb COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/lldb/scribyte_lldb.py
  DESTINATION ${SCRIBYTE_SHARE_DIR}/lldb COMPONENT runtime)
