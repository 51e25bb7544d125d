# SPDX-License-Identifier: MIT
# The lldb program (SCRIBYTE_LLDB) and the PYTHONPATH its tests run it
# with (SCRIBYTE_LLDB_PYTHON): the folder of LLDB's own Python module, as
# scripts/lldb-python.sh finds it for this lldb (Debian 12's LLDB 14 does
# not find it by itself), then the system's own packages (six, which
# LLDB's module imports: an LLDB started from another Python, pyenv or a
# virtual environment, would look in that one's folders instead).
# SCRIBYTE_LLDB_PYTHON_FOUND says whether the module's folder was found;
# SCRIBYTE_LLDB_PYTHON_ERROR says why not.
find_program(SCRIBYTE_LLDB lldb)
set(SCRIBYTE_LLDB_PYTHON "/usr/lib/python3/dist-packages")
set(SCRIBYTE_LLDB_PYTHON_FOUND FALSE)
set(SCRIBYTE_LLDB_PYTHON_ERROR "no lldb")
if(SCRIBYTE_LLDB)
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/lldb-python.sh ${SCRIBYTE_LLDB}
    OUTPUT_VARIABLE _lldb_module_folder ERROR_VARIABLE SCRIBYTE_LLDB_PYTHON_ERROR
    RESULT_VARIABLE _lldb_status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(_lldb_status EQUAL 0)
    set(SCRIBYTE_LLDB_PYTHON "${_lldb_module_folder}:${SCRIBYTE_LLDB_PYTHON}")
    set(SCRIBYTE_LLDB_PYTHON_FOUND TRUE)
  endif()
endif()
