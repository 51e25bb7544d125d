# SPDX-License-Identifier: MIT
# Installs the build tree as a distribution's package build does, into a
# staging folder (DESTDIR) for a system prefix, checks what depends on the
# prefix, then removes it again with the uninstall target.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DLIBDIR=... -DDATADIR=...
#         -DMULTIARCH=... -DPKG_CONFIG=... [-DCONFIG=...] -P staged.cmake
# An empty PKG_CONFIG skips the pkg-config checks.
cmake_policy(VERSION 3.16)
set(failures)
function(fail what)
  set(failures ${failures} "${what}" PARENT_SCOPE)
endfunction()

set(config)
if(CONFIG)
  set(config --config "${CONFIG}")
endif()

# prefix=what the .pc files' prefix line must say
foreach(case IN ITEMS "/usr=/usr" "/usr/local=/usr/local" "/opt/scribyte=\${pcfiledir}/")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 prefix)
  list(GET case 1 pc_prefix)
  string(MAKE_C_IDENTIFIER "${prefix}" name)
  set(dest "${STAGE}/${name}")
  file(REMOVE_RECURSE "${dest}")
  set(ENV{DESTDIR} "${dest}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install --prefix ${prefix} failed (${status}):\n${output}")
  endif()
  set(root "${dest}${prefix}")

  # pkg-config: the prefix as it is for the system's prefixes, from the
  # file's place for any other.
  foreach(pc IN ITEMS scribyte scribyte-draw)
    file(STRINGS "${root}/${LIBDIR}/pkgconfig/${pc}.pc" line REGEX "^prefix=")
    if(pc_prefix MATCHES "pcfiledir")
      if(NOT line MATCHES "^prefix=\\\${pcfiledir}/(\\.\\./)*\\.\\.$")
        fail("${prefix}: ${pc}.pc says '${line}', not a prefix from \${pcfiledir}")
      endif()
    elseif(NOT line STREQUAL "prefix=${pc_prefix}")
      fail("${prefix}: ${pc}.pc says '${line}', not 'prefix=${pc_prefix}'")
    endif()
    if(PKG_CONFIG)
      set(ENV{PKG_CONFIG_PATH} "${root}/${LIBDIR}/pkgconfig")
      execute_process(COMMAND "${PKG_CONFIG}" --variable=includedir ${pc}
        OUTPUT_VARIABLE includedir OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(pc_prefix MATCHES "pcfiledir")
        set(want "${root}/include")
        file(REAL_PATH "${includedir}" includedir)
      else()
        set(want "${prefix}/include")
      endif()
      if(NOT includedir STREQUAL want)
        fail("${prefix}: pkg-config --variable=includedir ${pc} gave '${includedir}', not ${want}")
      endif()
    endif()
  endforeach()

  # The Python package, once, in Debian's own folder for /usr, without an
  # architecture's name in any Python file, and named to the debuggers.
  file(GLOB_RECURSE packages "${dest}/__init__.py")
  list(FILTER packages INCLUDE REGEX "/scribyte/__init__\\.py$")
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    fail("${prefix}: the Python package is installed ${count} times: ${packages}")
  endif()
  if(prefix STREQUAL "/usr" AND EXISTS /etc/debian_version AND
     NOT EXISTS "${dest}/usr/lib/python3/dist-packages/scribyte/__init__.py")
    fail("/usr: the Python package is not in /usr/lib/python3/dist-packages: ${packages}")
  endif()
  if(MULTIARCH)
    file(GLOB_RECURSE python_files "${dest}/*.py")
    foreach(file IN LISTS python_files)
      file(STRINGS "${file}" arch REGEX "${MULTIARCH}")
      if(arch)
        fail("${file} names the architecture: ${arch}")
      endif()
    endforeach()
  endif()
  set(share "${root}/${DATADIR}/scribyte")
  file(STRINGS "${share}/python-site" site)
  if(NOT EXISTS "${share}/${site}/scribyte/__init__.py")
    fail("${prefix}: share/scribyte/python-site names '${site}', which holds no scribyte/")
  endif()

  # The uninstall target removes every file and the folders it emptied,
  # and keeps a file of another package's in a shared folder.
  file(WRITE "${root}/${LIBDIR}/another-package.txt" "not ours\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target uninstall
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fail("${prefix}: the uninstall target failed (${status}):\n${output}")
  endif()
  file(GLOB_RECURSE left LIST_DIRECTORIES false "${dest}/*")
  if(NOT left STREQUAL "${root}/${LIBDIR}/another-package.txt")
    fail("${prefix}: after uninstall, left: ${left}")
  endif()
  file(GLOB_RECURSE folders LIST_DIRECTORIES true "${root}/${DATADIR}/*")
  if(folders)
    fail("${prefix}: after uninstall, folders left in ${DATADIR}: ${folders}")
  endif()
  file(REMOVE_RECURSE "${dest}")
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "staged install:\n  ${text}")
endif()
