#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two builds of the tool, byte for byte: every command line of the table
# below runs with each, and their standard output, standard error and exit
# status must be the same. For a change meant to make the tool faster and
# leave its output as it is.
#
#   bench/same_bytes.sh BEFORE_TOOL AFTER_TOOL
#
# The inputs are made here: random bytes with stretches of zeros and of
# text in them, files of one byte value, and for --diff pairs that differ
# every 64th byte, in a few places, in their lengths, or not at all. Prints
# one line per command that differs and a count; exits 1 when any does.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BEFORE_TOOL AFTER_TOOL" >&2
  exit 2
fi
# Absolute paths: the runs are made in a directory of their own.
before=$(realpath "$1") after=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

python3 - <<'PY'
import random
r = random.Random(25)
def rand(n):
    return bytes(r.getrandbits(8) for _ in range(n))
# Random bytes, zeros, text, rows that repeat, and a short last row.
mixed = (rand(3000) + bytes(4096) + b"scribyte draws rows\t\n" * 200 +
         (b"0123456789ABCDEF" * 64) + rand(70000) + bytes(70000) + rand(37))
open("mixed", "wb").write(mixed)
open("zeros", "wb").write(bytes(300000))
open("ff", "wb").write(b"\xff" * 200003)
open("small", "wb").write(b"hello\x00\x01\x7f\x80")
a = rand(200000) + bytes(70000) + rand(33)
open("a", "wb").write(a)
dense = bytearray(a)
for i in range(0, len(dense), 64):
    dense[i] ^= 0x5A
open("dense", "wb").write(dense)
few = bytearray(a)
for i in (5, 6, 7, 4096, 65535, 65536, 131071, 200010, len(a) - 1):
    few[i] ^= 0xFF
open("few", "wb").write(few)
open("shorter", "wb").write(few[:150001])
open("longer", "wb").write(bytes(dense) + rand(70001))
open("same", "wb").write(a)
PY
truncate -s $(((4 << 30) + 40)) sparse
printf 'tail bytes' >>sparse

# The table: arguments of one run each (word-split; no quoting inside).
cases=(
  "mixed" "--color=always mixed" "--color=never mixed" "-v mixed" "-v --color=always mixed"
  "--classes --color=always mixed" "--classes --color=always -v mixed"
  "--classes mixed" "-w 1 --color=always mixed" "-w 7 --color=always --classes mixed"
  "-w 8 --classes --color=always mixed" "-w 32 --color=always mixed"
  "-w 64 --classes --color=always mixed" "-w 100 --color=always mixed"
  "-w 227 --color=always mixed" "-w 300 --classes --color=always mixed"
  "-w 3 mixed" "-w 1000 mixed"
  "zeros" "--color=always zeros" "-v zeros" "-w 8 zeros" "-w 7 zeros" "-w 1 zeros"
  "--classes --color=always zeros" "ff" "--color=always --classes ff" "-w 24 ff"
  "-s 100 -n 5000 --color=always mixed" "-s 4097 zeros" "-n 17 small" "small"
  "--color=always --classes small" "--raw mixed" "--raw small" "--raw -w 5 mixed"
  "--mark 10:20 --color=always mixed" "--mark 0:70000=1;32 --classes --color=always mixed"
  "--mark 4000:9000 --mark 9000:9001=4 --color=always -w 8 mixed"
  "--find scribyte --color=always mixed" "--find scribyte=32 --classes --color=always mixed"
  "--find \\x00\\x00\\x00 --color=always zeros" "--find \\x00\\x00 --classes --color=always mixed"
  "--find 0123 --find 23456=33 --mark 5000:5100 --classes --color=always mixed"
  "--mark 4096:4100 --color=always zeros" "--mark 4096:4100 zeros"
  "--classes --color=always -s 0x100000000 sparse" "-s 0xFFFFFF00 -n 0x200 --color=always sparse"
  "mixed zeros small" "--color=always --classes small mixed"
  "--diff a dense" "--diff --color=always a dense" "--diff -v a few" "--diff --color=always a few"
  "--diff --color=always --classes a dense" "--diff --color=always --classes -v a few"
  "--diff a few" "--diff a shorter" "--diff --color=always shorter a" "--diff a longer"
  "--diff --color=always -v longer a" "--diff a same" "--diff -v --color=always a same"
  "--diff -w 8 a dense" "--diff -w 7 --color=always a dense" "--diff -w 1 a few"
  "--diff -w 64 --color=always a dense" "--diff -w 300 --color=always a few"
  "--diff --mark 100:300 --color=always a dense" "--diff --find \\x00\\x00 --color=always a few"
  "--diff --mark 10:20=1 --mark 30:40 --classes --color=always -w 8 a dense"
  "--diff -s 1000 -n 70000 a dense" "--diff -s 0x100000000 sparse sparse"
  "--diff zeros ff" "--diff --color=always zeros ff" "--diff small mixed" "--diff mixed small"
)

differ=0
for c in "${cases[@]}"; do
  # shellcheck disable=SC2086
  "$before" $c >b.out 2>b.err && b=0 || b=$?
  # shellcheck disable=SC2086
  "$after" $c >a.out 2>a.err && a=0 || a=$?
  if [ "$a" != "$b" ] || ! cmp -s a.out b.out || ! cmp -s a.err b.err; then
    echo "DIFFERS: scribyte $c (status $b before, $a after)"
    differ=$((differ + 1))
  fi
done
echo "${#cases[@]} command lines, $differ with other bytes or status"
[ "$differ" -eq 0 ]
