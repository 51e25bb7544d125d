# SPDX-License-Identifier: MIT
"""scribyte on 4,096 structs against gdb's own x/65536xb on the same
memory, side by side in one gdb session, both captured with
gdb.execute(..., to_string=True); the median of 5 runs of each.

    gdb -q -nx -batch -ex 'source gdb/scribyte.py' -ex 'break stop_here' \
        -ex run -ex up -ex 'source bench/gdb_layout.py' build/tests/gdb/gdb_layout
"""

import statistics
import time

import gdb


def timed(command, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        gdb.execute(command, to_string=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


ours = timed("scribyte items")
theirs = timed("x/65536xb items")
print("scribyte items (4,096 structs): %.3f s median of 5" % ours)
print("x/65536xb items:                %.3f s median of 5" % theirs)
print("ratio: %.2f (goal: at most 0.50)" % (ours / theirs))
