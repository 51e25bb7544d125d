#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The plain lines of a dump, written by a plain-Python loop with
bytes.hex, timed beside scribyte.render(form="lines", color=False) and
scribyte.text() in one run.

    PYTHONPATH=python SCRIBYTE_DRAW_LIBRARY=build/libscribyte-draw.so.1 \\
        python3 bench/python_lines.py [--repeat N]

lines() is what a Python program would write without the library: the
same characters, line for line (the tests hold it to text()).
"""

import argparse
import os
import statistics
import sys
import time

# Bytes 20 to 7E stand for themselves; every other byte is a '.'.
_CHARS = bytes(b if 0x20 <= b <= 0x7E else 0x2E for b in range(256))


def lines(data, width=16, offset=0):
    """The dump's plain lines as a str, one row at a time."""
    out = []
    size = len(data)
    for start in range(0, size, width):
        row = data[start:start + width]
        missing = width - len(row)
        out.append("0x%08X: %s %s| %s%s |\n" % (
            offset + start, row.hex(" ").upper(), "   " * missing,
            row.translate(_CHARS).decode("ascii"), " " * missing))
    return "".join(out)


def best(function, repeat, number=1):
    """The median and the fastest of `repeat` timings of `number` calls,
    in seconds a call."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(number):
            function()
        times.append((time.perf_counter() - start) / number)
    return statistics.median(times), min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=5,
                        help="timings of each case (default 5)")
    parser.add_argument("--mib", type=int, default=16,
                        help="the large input, in MiB (default 16)")
    args = parser.parse_args()
    import scribyte

    large = os.urandom(args.mib << 20)
    small = large[:16]
    if scribyte.text(large) != lines(large) or \
            scribyte.text(small) != lines(small):
        sys.exit("python_lines: the loop and text() disagree")

    loop_large = best(lambda: lines(large), args.repeat)
    render_large = best(lambda: scribyte.render(large, form="lines",
                                                color=False), args.repeat)
    number = 20000
    loop_small = best(lambda: lines(small), args.repeat, number)
    text_small = best(lambda: scribyte.text(small), args.repeat, number)

    print("%-44s %12s %12s" % ("case", "median", "fastest"))
    for name, (median, fastest), unit, scale in (
            ("%d MiB: loop with bytes.hex" % args.mib, loop_large, "ms", 1e3),
            ("%d MiB: render(form='lines', color=False)" % args.mib,
             render_large, "ms", 1e3),
            ("16 B: loop with bytes.hex", loop_small, "us", 1e6),
            ("16 B: text()", text_small, "us", 1e6)):
        print("%-44s %9.2f %s %9.2f %s" % (name, median * scale, unit,
                                           fastest * scale, unit))
    print("%d MiB: render is %.1f times faster than the loop (medians; "
          "goal: at least 10)" % (args.mib, loop_large[0] / render_large[0]))
    print("16 B: text() costs %.2f times the loop (medians; goal: at most 3)"
          % (text_small[0] / loop_small[0]))


if __name__ == "__main__":
    main()
