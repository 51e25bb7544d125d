# SPDX-License-Identifier: MIT
# Sanitizer builds: SCRIBYTE_SANITIZE names the sanitizers for the whole
# build, the library, the tests and the tools alike.
#
#   address,undefined   out-of-bounds and use-after-free reads and writes,
#                       and undefined behaviour; every finding stops the
#                       program (-fno-sanitize-recover=all)
#   thread              data races
#
# These are test builds only: the sanitizer runtimes add symbols and
# dependencies the installed library must not have, so the library's own
# link checks (no undefined symbols, no start files) are relaxed in them.
# Use clang: it has all of them and libFuzzer besides.
#
#   cmake -S . -B build/san-asan -DCMAKE_C_COMPILER=clang \
#         -DCMAKE_CXX_COMPILER=clang++ -DSCRIBYTE_SANITIZE=address,undefined

set(SCRIBYTE_SANITIZE "${SCRIBYTE_SANITIZE}" CACHE STRING
    "Sanitizers for the whole build: address,undefined or thread")
set_property(CACHE SCRIBYTE_SANITIZE PROPERTY STRINGS
             "" "address,undefined" "address" "undefined" "thread")

if(SCRIBYTE_SANITIZE)
  string(REPLACE "," ";" _scribyte_sanitizers "${SCRIBYTE_SANITIZE}")
  foreach(_sanitizer IN LISTS _scribyte_sanitizers)
    if(NOT _sanitizer MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR
        "SCRIBYTE_SANITIZE: unknown sanitizer '${_sanitizer}' "
        "(expected address,undefined or thread)")
    endif()
  endforeach()
  if("thread" IN_LIST _scribyte_sanitizers AND
     "address" IN_LIST _scribyte_sanitizers)
    message(FATAL_ERROR
      "SCRIBYTE_SANITIZE: thread and address cannot be combined")
  endif()

  set(_scribyte_sanitize_flags
    -fsanitize=${SCRIBYTE_SANITIZE}
    -fno-omit-frame-pointer -fno-optimize-sibling-calls -g)
  if("undefined" IN_LIST _scribyte_sanitizers)
    # Any undefined behaviour is a failure, not a message to scroll past.
    list(APPEND _scribyte_sanitize_flags -fno-sanitize-recover=all)
  endif()

  add_compile_options(${_scribyte_sanitize_flags})
  add_link_options(-fsanitize=${SCRIBYTE_SANITIZE})
  if("undefined" IN_LIST _scribyte_sanitizers AND
     CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang links the C++ part of the UBSan runtime (the handlers of its
    # C++-only checks, such as -fsanitize=function) only into programs it
    # links as C++; a C program (examples/demo, the ABI callers) that links
    # the C++-instrumented library needs it too, and the C++ library that
    # part uses.
    add_link_options(-fsanitize-link-c++-runtime $<$<LINK_LANGUAGE:C>:-lstdc++>)
  endif()

  if("address" IN_LIST _scribyte_sanitizers AND CMAKE_C_COMPILER_ID MATCHES "Clang")
    # clang links a static copy of the ASan runtime into each program,
    # gcc the shared one. A program started with the shared one preloaded
    # (the Python tests preload it into python3, whose children inherit
    # it) would hold two and stop: every program takes the shared one, by
    # its run path.
    execute_process(COMMAND ${CMAKE_C_COMPILER}
      -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
      OUTPUT_VARIABLE _scribyte_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_scribyte_asan_runtime}" AND EXISTS "${_scribyte_asan_runtime}")
      get_filename_component(_scribyte_asan_dir "${_scribyte_asan_runtime}" DIRECTORY)
      add_link_options(-shared-libsan "LINKER:-rpath,${_scribyte_asan_dir}")
    endif()
  endif()

  # Lets a test that replaces malloc, or that inspects the library's ELF
  # file, know that the sanitizer runtime is in the way.
  add_compile_definitions(SCRIBYTE_SANITIZED=1)

  message(STATUS "scribyte: sanitizers ${SCRIBYTE_SANITIZE}")
endif()
