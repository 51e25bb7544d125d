# SPDX-License-Identifier: MIT
"""scribyte on 4,096 structs of 16 bytes (three fields and a hole) in one
gdb session, side by side: against gdb's own x/65536xb on the same
memory, and `scribyte -d` when nothing changed against `scribyte`, each
without colour and with it (set scribyte color always); and -d after
changes written into the array. Every output is
captured with gdb.execute(..., to_string=True); the commands take turns,
round after round, and the report gives each one's median.

    gdb -q -nx -batch -ex 'source gdb/scribyte.py' -ex 'break stop_here' \
        -ex run -ex up -ex 'source bench/gdb_layout.py' build/tests/gdb/gdb_layout
"""

import os
import sys
import time

import gdb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debugger_bench  # noqa: E402

THEIRS = "x/65536xb items"
OURS = "scribyte items"
DIFF = "scribyte -d items"


def once(command):
    start = time.perf_counter()
    gdb.execute(command, to_string=True)
    return time.perf_counter() - start


def colour(when):
    try:
        gdb.execute("set scribyte color " + when, to_string=True)
    except gdb.error:
        return False
    return True


def change(step):
    inferior = gdb.selected_inferior()
    address = int(gdb.parse_and_eval("(long) &items"))
    data = bytearray(inferior.read_memory(address, 65536))
    data[::step] = bytes(b ^ 0xFF for b in data[::step])
    inferior.write_memory(address, bytes(data))


looks, median = debugger_bench.measure(once, colour, change, THEIRS, OURS,
                                       DIFF)
print(debugger_bench.report(
    "gdb: 4,096 structs of 16 bytes", looks, median, THEIRS, OURS, DIFF,
    [("scribyte / x (goal: at most 0.50)", OURS, THEIRS),
     ("-d / scribyte (goal: at most 1.5)", DIFF, OURS)]))
