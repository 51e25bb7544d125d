# SPDX-License-Identifier: MIT
# The installed files that depend on the prefix installed to, written by
# `cmake --install` (install.cmake), so that a --prefix given then counts.
# CMAKE_INSTALL_PREFIX is that prefix; DESTDIR, when set, is put in front
# of every path written, as for the other files. SCRIBYTE_STEP says which:
#
#   pkg-config  scribyte.pc and scribyte-draw.pc, from SCRIBYTE_PC_SOURCE,
#               into SCRIBYTE_PC_DIR; with SCRIBYTE_LIBDIR,
#               SCRIBYTE_INCLUDEDIR, PROJECT_VERSION, PROJECT_DESCRIPTION
#   python      the Python package from SCRIBYTE_PYTHON_SOURCE into its
#               site folder (SCRIBYTE_PYTHON_SITE, else the one that
#               SCRIBYTE_PYTHON names through SCRIBYTE_SITE_SCRIPT), with
#               _prefix.py, and share/scribyte/python-site for the
#               debuggers; with SCRIBYTE_LIBDIR, SCRIBYTE_MULTIARCH,
#               SCRIBYTE_SHARE_DIR
#
# SCRIBYTE_WORK is a folder of the build tree for the written files.
set(_prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" _prefix "${_prefix}")

# A folder of the install (relative: to the prefix) as an absolute path.
function(_scribyte_full out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${_prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# Installs FILE, written in the build tree, into the folder DIR (absolute).
# A macro: file(INSTALL) lists what it installs in the install manifest's
# variable, which a function would keep to itself.
macro(_scribyte_install_written dir file)
  file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${file}")
endmacro()

if(SCRIBYTE_STEP STREQUAL "pkg-config")
  _scribyte_full(_pc_dir "${SCRIBYTE_PC_DIR}")
  if(_prefix MATCHES "^/usr(/local)?$")
    set(SCRIBYTE_PC_PREFIX "${_prefix}")
  else()
    file(RELATIVE_PATH _up "${_pc_dir}" "${_prefix}")
    string(REGEX REPLACE "/$" "" _up "${_up}")
    set(SCRIBYTE_PC_PREFIX "\${pcfiledir}/${_up}")
  endif()
  foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
    _scribyte_full(_full "${SCRIBYTE_${dir}}")
    file(RELATIVE_PATH _below "${_prefix}" "${_full}")
    if(_below MATCHES "^\\.\\./" OR _below STREQUAL "..")
      set(SCRIBYTE_PC_${dir} "${_full}")  # outside the prefix: as it is
    else()
      set(SCRIBYTE_PC_${dir} "\${prefix}/${_below}")
    endif()
  endforeach()
  foreach(pc IN ITEMS scribyte scribyte-draw)
    configure_file("${SCRIBYTE_PC_SOURCE}/${pc}.pc.in"
      "${SCRIBYTE_WORK}/${pc}.pc" @ONLY)
    _scribyte_install_written("${_pc_dir}" "${SCRIBYTE_WORK}/${pc}.pc")
  endforeach()

elseif(SCRIBYTE_STEP STREQUAL "python")
  if(SCRIBYTE_PYTHON_SITE)
    _scribyte_full(_site "${SCRIBYTE_PYTHON_SITE}")
  elseif(_prefix STREQUAL "/usr" AND EXISTS /etc/debian_version)
    # The folder of Debian's own python3 for the system's packages, which
    # another interpreter first on the PATH (pyenv's) would not name.
    set(_site /usr/lib/python3/dist-packages)
  else()
    if(NOT SCRIBYTE_PYTHON)
      find_program(SCRIBYTE_PYTHON NAMES python3)
    endif()
    if(NOT SCRIBYTE_PYTHON)
      message(STATUS "No python3 on the PATH: the Python package is not "
                     "installed (install python3, then install again)")
      return()
    endif()
    execute_process(
      COMMAND "${SCRIBYTE_PYTHON}" "${SCRIBYTE_SITE_SCRIPT}" "${_prefix}"
      OUTPUT_VARIABLE _site ERROR_VARIABLE _error RESULT_VARIABLE _status
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT _status EQUAL 0 OR _site STREQUAL "")
      message(FATAL_ERROR "${SCRIBYTE_PYTHON} names no site folder for "
                          "${_prefix} (${_status}): ${_error}")
    endif()
  endif()

  # _prefix.py: the prefix from the package's folder, and the library
  # folder in it with the multiarch name left for the interpreter to fill
  # in, so that the package names no architecture.
  set(_package "${_site}/scribyte")
  file(RELATIVE_PATH _to_prefix "${_package}" "${_prefix}")
  if(_to_prefix STREQUAL "")
    set(_to_prefix ".")
  endif()
  _scribyte_full(_libdir "${SCRIBYTE_LIBDIR}")
  file(RELATIVE_PATH _libdir "${_prefix}" "${_libdir}")
  if(SCRIBYTE_MULTIARCH)
    string(REPLACE "${SCRIBYTE_MULTIARCH}" "{multiarch}" _libdir "${_libdir}")
  endif()
  file(WRITE "${SCRIBYTE_WORK}/_prefix.py"
    "# Written by the install rules: the install prefix, from this folder, and\n"
    "# the draw library's folder in it ({multiarch}: the interpreter's own\n"
    "# multiarch name).\n"
    "PREFIX = \"${_to_prefix}\"\n"
    "LIBDIR = \"${_libdir}\"\n")
  file(GLOB _modules "${SCRIBYTE_PYTHON_SOURCE}/*.py")
  file(INSTALL DESTINATION "${_package}" TYPE FILE FILES
    ${_modules} "${SCRIBYTE_WORK}/_prefix.py")

  # share/scribyte/python-site: the site folder from share/scribyte.
  _scribyte_full(_share "${SCRIBYTE_SHARE_DIR}")
  file(RELATIVE_PATH _to_site "${_share}" "${_site}")
  file(WRITE "${SCRIBYTE_WORK}/python-site" "${_to_site}\n")
  _scribyte_install_written("${_share}" "${SCRIBYTE_WORK}/python-site")
else()
  message(FATAL_ERROR "install_files.cmake: unknown step '${SCRIBYTE_STEP}'")
endif()
