# SPDX-License-Identifier: MIT
# A 32-bit x86 build with Debian's cross compiler (g++-i686-linux-gnu) and
# the i386 packages of the libraries the tests use (libgtest-dev:i386 and
# the like, from `dpkg --add-architecture i386`). An x86-64 machine runs
# the programs natively, so the tests run as in any build:
#
#   cmake -S . -B build/i686 --toolchain cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Libraries and CMake packages come from the i386 multiarch folders only;
# programs (pkg-config, python3, tmux) are this machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# An x86-64 machine runs i686 programs as they are.
set(CMAKE_CROSSCOMPILING_EMULATOR "")
