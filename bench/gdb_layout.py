# SPDX-License-Identifier: MIT
"""scribyte on 4,096 structs of 16 bytes (three fields and a hole) in one
gdb session, side by side: against gdb's own x/65536xb on the same
memory, and `scribyte -d` when nothing changed against `scribyte`, each
without colour and with it (set scribyte color always). Every output is
captured with gdb.execute(..., to_string=True); the commands take turns,
round after round, and the report gives each one's median.

    gdb -q -nx -batch -ex 'source gdb/scribyte.py' -ex 'break stop_here' \
        -ex run -ex up -ex 'source bench/gdb_layout.py' build/tests/gdb/gdb_layout
"""

import statistics
import time

import gdb

ROUNDS = 9
THEIRS = "x/65536xb items"
OURS = "scribyte items"
DIFF = "scribyte -d items"


def once(command):
    start = time.perf_counter()
    gdb.execute(command, to_string=True)
    return time.perf_counter() - start


def colour(when):
    """Sets the colour; False where the command has no such setting."""
    try:
        gdb.execute("set scribyte color " + when, to_string=True)
    except gdb.error:
        return False
    return True


looks = [when for when in ("never", "always") if colour(when)] or ["auto"]
times = {}
gdb.execute(DIFF, to_string=True)  # what -d compares with: nothing changes
for _ in range(ROUNDS):
    for when in looks:
        colour(when)
        for command in (THEIRS, OURS, DIFF):
            if command == THEIRS and when != looks[0]:
                continue
            times.setdefault((command, when), []).append(once(command))
median = {key: statistics.median(value) for key, value in times.items()}
x = median[(THEIRS, looks[0])]
print("gdb: 4,096 structs of 16 bytes, median of %d rounds taken in turn"
      % ROUNDS)
print("%-34s" % "colour:" + "".join("%12s" % w for w in looks))
print("%-34s%10.4f s" % (THEIRS, x))
for command in (OURS, DIFF + " (nothing changed)"):
    print("%-34s" % command + "".join(
        "%10.4f s" % median[(command.split(" (")[0], w)] for w in looks))
print("%-34s" % "scribyte / x (goal: at most 0.50)" + "".join(
    "%12.2f" % (median[(OURS, w)] / x) for w in looks))
print("%-34s" % "-d / scribyte (goal: at most 1.5)" + "".join(
    "%12.2f" % (median[(DIFF, w)] / median[(OURS, w)]) for w in looks))
colour("auto")
