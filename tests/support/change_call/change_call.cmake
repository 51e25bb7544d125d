# SPDX-License-Identifier: MIT
# The call with a run-time change list (change_call.h) as one library, for
# the tests and for the benchmark, whichever is configured
# first. FFI_TARGET is the caller's imported target of libffi.
function(scribyte_add_change_call ffi_target)
  if(TARGET scribyte_change_call)
    return()
  endif()
  find_package(Threads REQUIRED)
  set(dir ${PROJECT_SOURCE_DIR}/tests/support/change_call)
  add_library(scribyte_change_call STATIC
    ${dir}/change_call.c ${dir}/change_call_block.c ${dir}/change_call_ffi.c)
  target_include_directories(scribyte_change_call PUBLIC ${dir})
  target_link_libraries(scribyte_change_call PUBLIC
    scribyte::scribyte ${ffi_target} Threads::Threads)
  target_compile_options(scribyte_change_call PRIVATE -Wall -Wextra -Wpedantic)
  set_target_properties(scribyte_change_call PROPERTIES
    C_STANDARD 11 C_STANDARD_REQUIRED ON)
endfunction()
