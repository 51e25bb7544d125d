#!/usr/bin/env bash
# Builds and runs every test of the project.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)

# The main build: every CTest test of the library, its packaging and tools.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_STRICT_TESTS=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"
