#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/lldb-python.sh [LLDB]: prints the folder that holds LLDB's own
# Python module (the package `lldb`) for this lldb (default: the lldb on
# the PATH), the folder to put on PYTHONPATH when LLDB cannot find it
# itself. Asks the lldb first (`lldb -P`); where that folder lacks the
# module (Debian 12's LLDB 14 names one that does not exist), looks in the
# lib/python3*/ folders of the LLVM installation the lldb belongs to.
# Exits 1, saying so on stderr, when neither holds it.
set -euo pipefail
lldb=${1:-lldb}

holds_module() { [ -f "$1/lldb/__init__.py" ]; }

own=$("$lldb" -P 2>/dev/null | tail -n 1) || own=
if [ -n "$own" ] && holds_module "$own"; then
  echo "$own"
  exit 0
fi
# /usr/bin/lldb -> /usr/lib/llvm-N/bin/lldb: the LLVM installation is two
# folders up from the real program.
program=$(command -v "$lldb") && program=$(readlink -f "$program") || {
  echo "lldb-python.sh: no program $lldb" >&2
  exit 1
}
llvm=$(dirname "$(dirname "$program")")
for folder in "$llvm"/lib/python3*/dist-packages "$llvm"/lib/python3*/site-packages; do
  if holds_module "$folder"; then
    echo "$folder"
    exit 0
  fi
done
echo "lldb-python.sh: LLDB's Python module (lldb/__init__.py) is neither in" \
     "'${own:-what lldb -P names}' nor under $llvm/lib/python3*/" >&2
exit 1
