# SPDX-License-Identifier: MIT
# Removes the files an install put in place, as its manifest lists them,
# then the folders that removal left empty; DESTDIR counts as for the
# install. Run by the uninstall target:
#   cmake -DMANIFEST=build/install_manifest.txt -P cmake/uninstall.cmake
cmake_policy(VERSION 3.16)
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "no install manifest ${MANIFEST}: nothing was installed "
                      "from this build tree (cmake --install writes it)")
endif()
file(STRINGS "${MANIFEST}" files)
set(folders)
foreach(file IN LISTS files)
  set(path "$ENV{DESTDIR}${file}")
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      message(FATAL_ERROR "could not remove ${path}")
    endif()
  else()
    message(STATUS "Not there: ${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()

# Each folder of a removed file, then its parents, while they are empty
# (rmdir removes nothing else), up to and without the folder that holds
# every installed file: the prefix, or a folder above it.
# below(OUT FOLDER TOP): whether FOLDER is TOP or inside it.
macro(below out folder top)
  string(FIND "${folder}/" "${top}/" _at)
  if(_at EQUAL 0 OR "${top}" STREQUAL "/")
    set(${out} ON)
  else()
    set(${out} OFF)
  endif()
endmacro()
set(top "")
foreach(folder IN LISTS folders)
  if(top STREQUAL "")
    set(top "${folder}")
  endif()
  below(inside "${folder}" "${top}")
  while(NOT inside)
    get_filename_component(top "${top}" DIRECTORY)
    below(inside "${folder}" "${top}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  below(inside "${folder}" "${top}")
  while(IS_DIRECTORY "${folder}" AND inside AND NOT folder STREQUAL top)
    execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      break()  # not empty
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
    below(inside "${folder}" "${top}")
  endwhile()
endforeach()
