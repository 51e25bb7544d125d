# SPDX-License-Identifier: MIT
# The library and the example need only a C and C++ compiler. The parts
# that need more (the tests, the benchmark, the tool) are configured where
# what they need is found, and left out otherwise:
#
#   scribyte_skip(PART PACKAGE...)
#
# records that PART is left out because what each Debian PACKAGE provides
# was not found. scribyte_report_skipped(), called once at the end of the
# top-level CMakeLists.txt, says in one line what was left out and why.
# With SCRIBYTE_STRICT_TESTS=ON (scripts/test.sh sets it) a missing
# dependency stops the configuration instead.

function(scribyte_skip part)
  list(JOIN ARGN ", " packages)
  if(SCRIBYTE_STRICT_TESTS)
    message(FATAL_ERROR "scribyte: ${part}: not found: ${packages} "
      "(scripts/deps.sh installs it; SCRIBYTE_STRICT_TESTS is ON)")
  endif()
  set_property(GLOBAL APPEND PROPERTY SCRIBYTE_SKIPPED "${part} (${packages})")
endfunction()

function(scribyte_report_skipped)
  get_property(skipped GLOBAL PROPERTY SCRIBYTE_SKIPPED)
  if(skipped)
    list(JOIN skipped ", " text)
    message(STATUS "scribyte: skipped, as not found: ${text}; "
      "scripts/deps.sh installs them")
  endif()
endfunction()
