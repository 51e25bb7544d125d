# SPDX-License-Identifier: MIT
# The project has one version number, in the project() line of the top
# CMakeLists.txt; every other place that shows one takes it from there:
# the Python package's build backend, and the libraries' file names (the
# CMake package, the pkg-config files and the tool's --version are held
# to it by the layout check).
#   cmake -DSOURCE_DIR=... -DVERSION=... -DPYTHON=... -DLIBRARY=...
#         -DDRAW_LIBRARY=... -P version.cmake
cmake_policy(VERSION 3.16)
set(failures)
file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" line REGEX "^project\\(scribyte VERSION ")
if(NOT line MATCHES "VERSION ${VERSION}$")
  list(APPEND failures "the project() line says '${line}', the build ${VERSION}")
endif()

# No other file of the sources writes a version number of its own.
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/python/*.py" "${SOURCE_DIR}/python/*.toml"
  "${SOURCE_DIR}/cmake/*" "${SOURCE_DIR}/tools/*.c" "${SOURCE_DIR}/src/*"
  "${SOURCE_DIR}/include/*")
foreach(file IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${file}" found REGEX "(^|[^0-9.])${VERSION}([^0-9.]|$)")
  if(found)
    list(APPEND failures "${file} writes the version itself: ${found}")
  endif()
endforeach()

if(PYTHON)
  execute_process(COMMAND "${PYTHON}" -c "import build_backend; print(build_backend.VERSION)"
    WORKING_DIRECTORY "${SOURCE_DIR}/python"
    OUTPUT_VARIABLE python_version ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT python_version STREQUAL VERSION)
    list(APPEND failures "python/build_backend.py gives '${python_version}' ${error}")
  endif()
endif()

foreach(library IN ITEMS "${LIBRARY}" "${DRAW_LIBRARY}")
  get_filename_component(name "${library}" NAME)
  if(NOT name MATCHES "\\.so\\.${VERSION}$")
    list(APPEND failures "the library file is ${name}, not of version ${VERSION}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "version:\n  ${text}")
endif()
