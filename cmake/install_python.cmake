# SPDX-License-Identifier: MIT
# Installs the Python package into the interpreter's site folder for the
# install prefix, with _libdir.py saying where the draw library is from
# there. Run by `cmake --install` (install.cmake), so that a --prefix given
# then counts, with these set:
#   SCRIBYTE_PYTHON         the interpreter that names the site folder
#   SCRIBYTE_PYTHON_SITE    the folder itself instead (relative: to the
#                           prefix), or empty
#   SCRIBYTE_PYTHON_SOURCE  the package's source folder
#   SCRIBYTE_PYTHON_WORK    a folder of the build tree for _libdir.py
#   SCRIBYTE_LIBDIR         the library folder (relative: to the prefix)
set(_prefix "${CMAKE_INSTALL_PREFIX}")
if(SCRIBYTE_PYTHON_SITE)
  set(_site "${SCRIBYTE_PYTHON_SITE}")
  if(NOT IS_ABSOLUTE "${_site}")
    set(_site "${_prefix}/${_site}")
  endif()
else()
  execute_process(
    COMMAND "${SCRIBYTE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/python_site.py" "${_prefix}"
    OUTPUT_VARIABLE _site ERROR_VARIABLE _error RESULT_VARIABLE _status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _status EQUAL 0 OR _site STREQUAL "")
    message(FATAL_ERROR "${SCRIBYTE_PYTHON} names no site folder for "
                        "${_prefix} (${_status}): ${_error}")
  endif()
endif()
set(_libdir "${SCRIBYTE_LIBDIR}")
if(NOT IS_ABSOLUTE "${_libdir}")
  set(_libdir "${_prefix}/${_libdir}")
endif()
file(RELATIVE_PATH _from_package "${_site}/scribyte" "${_libdir}")
file(WRITE "${SCRIBYTE_PYTHON_WORK}/_libdir.py"
  "# Written by the install rules: where libscribyte-draw is, from this folder.\n"
  "LIBDIR = \"${_from_package}\"\n")
file(GLOB _modules "${SCRIBYTE_PYTHON_SOURCE}/*.py")
file(INSTALL DESTINATION "${_site}/scribyte" TYPE FILE FILES
  ${_modules} "${SCRIBYTE_PYTHON_WORK}/_libdir.py")
