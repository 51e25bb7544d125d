# SPDX-License-Identifier: MIT
"""What gdb_layout.py and lldb_layout.py share: the debugger's own dump,
`scribyte` and `scribyte -d` (nothing changed) taken in turns, round
after round, without colour and with it, and the report of the medians
side by side; and `scribyte -d` after every 64th, then every 1024th byte
of the array changed. `once(command)` runs a command and gives its
seconds; `colour(when)` sets the command's colour and says whether it
could; `change(step)` changes every step-th byte of the array."""

import statistics

ROUNDS = 9


STEPS = (64, 1024)


def changed(diff, step):
    return "%s (every %dth byte changed)" % (diff, step)


def measure(once, colour, change, theirs, ours, diff, rounds=ROUNDS):
    """(the colours tried, {(command, colour): median seconds}); the
    debugger's dump is timed with the first colour only."""
    looks = [when for when in ("never", "always") if colour(when)] or ["auto"]
    times = {}
    once(diff)  # what -d compares with: nothing changes after it
    for _ in range(rounds):
        for when in looks:
            colour(when)
            for command in (theirs, ours, diff):
                if command == theirs and when != looks[0]:
                    continue
                times.setdefault((command, when), []).append(once(command))
            for step in STEPS:
                change(step)
                times.setdefault((changed(diff, step), when), []).append(
                    once(diff))
    colour("auto")
    return looks, {key: statistics.median(value)
                   for key, value in times.items()}


def report(title, looks, median, theirs, ours, diff, ratios, rounds=ROUNDS):
    """The medians and `ratios`, (label, numerator, denominator) of the
    commands, a column for each colour."""
    width = max(len(theirs), len(changed(diff, STEPS[-1])),
                *(len(r[0]) for r in ratios)) + 2
    lines = ["%s, median of %d rounds taken in turn" % (title, rounds),
             "%-*s" % (width, "colour:") + "".join("%12s" % w for w in looks),
             "%-*s%10.4f s" % (width, theirs, median[(theirs, looks[0])])]
    for command, label in [(ours, ours), (diff, diff + " (nothing changed)")] + \
            [(changed(diff, step),) * 2 for step in STEPS]:
        lines.append("%-*s" % (width, label) + "".join(
            "%10.4f s" % median[(command, w)] for w in looks))
    for label, top, bottom in ratios:
        lines.append("%-*s" % (width, label) + "".join(
            "%12.2f" % (median[(top, w)] / median.get((bottom, w), median[
                (bottom, looks[0])])) for w in looks))
    return "\n".join(lines)
