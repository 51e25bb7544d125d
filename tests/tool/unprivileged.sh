#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs tool tests that need a user who cannot read every file (root reads
# any file, so as root they skip). As root they run here as an unprivileged
# user: $SCRIBYTE_TEST_USER if set, else scribyte-test (scripts/test.sh
# creates it), else nobody. The build tree may lie where that user cannot
# reach it (a clone under /root, say), so the test program, the tool and
# the build's libraries are copied into a fresh folder it can read, and
# the tests write their files in a folder of its own there.
#
#   unprivileged.sh TOOL_TEST TOOL GTEST_FILTER LIBRARY...
#
# Fails unless every selected test ran and passed: a test that skips, or a
# filter that selects none, is a failure here; and unless the test program
# and the tool load each of the project's libraries from the copies, never
# an installed one or a missing one.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 TOOL_TEST TOOL GTEST_FILTER LIBRARY..." >&2; exit 2; }
test_program=$1 tool=$2 filter=$3
shift 3
libraries=("$@")

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=${SCRIBYTE_TEST_USER:-}
  if [ -z "$user" ]; then
    user=scribyte-test
    id -u "$user" >/dev/null 2>&1 || user=nobody
  fi
  uid=$(id -u "$user") || { echo "no user '$user'" >&2; exit 1; }
  gid=$(id -g "$user")
  if [ "$uid" -eq 0 ]; then
    echo "user '$user' is root: it reads any file" >&2
    exit 1
  fi
  echo "running as user $user (uid $uid)"
  as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --)
else
  echo "running as user $(id -un) (uid $(id -u))"
fi

# The first temporary folder where the user can run the copies: $TMPDIR
# may be private to root, and /tmp may be mounted noexec.
stage=
trap '[ -z "$stage" ] || rm -rf "$stage"' EXIT
for base in "${TMPDIR:-/tmp}" /tmp /var/tmp; do
  stage=$(mktemp -d "$base/scribyte-unprivileged-XXXXXX") || { stage=; continue; }
  chmod 755 "$stage"
  cp "$test_program" "$stage/tool_test"
  cp "$tool" "$stage/scribyte"
  for library in "${libraries[@]}"; do
    cp "$library" "$stage/$(basename "$library")"
  done
  if "${as_user[@]}" env LD_LIBRARY_PATH="$stage" "$stage/tool_test" \
       --gtest_list_tests >/dev/null 2>&1; then
    break
  fi
  rm -rf "$stage"
  stage=
done
if [ -z "$stage" ]; then
  echo "no temporary folder where the test program runs as that user" >&2
  exit 1
fi

# Where the user's loader finds the project's libraries (libscribyte*): in
# the copies only. A name the copies miss would be looked for in the build
# tree (the programs' run path), which that user may not read, and then in
# the system's folders, where an installed copy would stand in for the
# build's.
for program in tool_test scribyte; do
  loaded=$("${as_user[@]}" env LD_TRACE_LOADED_OBJECTS=1 LD_LIBRARY_PATH="$stage" \
    "$stage/$program" 2>&1) || { echo "$program: $loaded" >&2; exit 1; }
  elsewhere=$(awk -v stage="$stage/" '$1 ~ /^libscribyte/ && index($3, stage) != 1' <<<"$loaded")
  if [ -n "$elsewhere" ]; then
    echo "$program loads a library of the project from outside the copies in $stage:" >&2
    echo "$elsewhere" >&2
    exit 1
  fi
done

mkdir "$stage/files"
[ ${#as_user[@]} -eq 0 ] || chown "$uid:$gid" "$stage/files"

log=$stage/output
status=0
"${as_user[@]}" env SCRIBYTE_TOOL="$stage/scribyte" TEST_TMPDIR="$stage/files" \
    LD_LIBRARY_PATH="$stage${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$stage/tool_test" --gtest_filter="$filter" >"$log" 2>&1 || status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
if grep -q '^\[  SKIPPED \]' "$log"; then
  echo "a test skipped although it ran as an unprivileged user" >&2
  exit 1
fi
if ! grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$log"; then
  echo "no test matched '$filter'" >&2
  exit 1
fi
