#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The plain lines of a dump, written by a plain-Python loop with
bytes.hex, timed beside scribyte.render(form="lines", color=False) and
scribyte.text() in one run.

    PYTHONPATH=python SCRIBYTE_DRAW_LIBRARY=build/libscribyte-draw.so.1 \\
        python3 bench/python_lines.py [--repeat N] [--before DIR]

lines() is what a Python program would write without the library: the
same characters, line for line (the tests hold it to text()). With
--before DIR, the scribyte package in DIR (an earlier copy of
python/scribyte, say) is timed too, in the same rounds, so that a change
is measured against what it changes under the same load. The cases take
turns, round after round, and each one's median is reported.
"""

import argparse
import importlib.util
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


def load_before(folder):
    """The scribyte package found in `folder`, as a module of its own."""
    path = os.path.join(folder, "scribyte", "__init__.py")
    found = importlib.util.spec_from_file_location(
        "scribyte_before", path,
        submodule_search_locations=[os.path.dirname(path)])
    module = importlib.util.module_from_spec(found)
    sys.modules[found.name] = module
    found.loader.exec_module(module)
    return module


def timed(function, number):
    """Seconds a call, over `number` calls."""
    start = time.perf_counter()
    for _ in range(number):
        function()
    return (time.perf_counter() - start) / number


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=5,
                        help="rounds of timings (default 5)")
    parser.add_argument("--mib", type=int, default=16,
                        help="the large input, in MiB (default 16)")
    parser.add_argument("--before", metavar="DIR",
                        help="a folder holding an earlier scribyte package "
                        "to time beside this one")
    args = parser.parse_args()
    import scribyte
    modules = [("", scribyte)]
    if args.before:
        modules.insert(0, ("before: ", load_before(args.before)))

    large = os.urandom(args.mib << 20)
    small = large[:16]
    for _, module in modules:
        if module.text(large) != lines(large) or \
                module.text(small) != lines(small):
            sys.exit("python_lines: the loop and text() disagree")

    number = 20000
    mib = "%d MiB" % args.mib
    # (name, function, calls a timing, unit, scale)
    cases = [("%s: loop with bytes.hex" % mib, lambda: lines(large), 1,
              "ms", 1e3)]
    for label, module in modules:
        cases += [
            ("%s: %srender(form='lines', color=False)" % (mib, label),
             lambda m=module: m.render(large, form="lines", color=False), 1,
             "ms", 1e3),
            ("%s: %stext()" % (mib, label), lambda m=module: m.text(large), 1,
             "ms", 1e3)]
    cases.append(("16 B: loop with bytes.hex", lambda: lines(small), number,
                  "us", 1e6))
    for label, module in modules:
        cases.append(("16 B: %stext()" % label,
                      lambda m=module: m.text(small), number, "us", 1e6))

    times = {name: [] for name, _, _, _, _ in cases}
    for _ in range(args.repeat):
        for name, function, calls, _, _ in cases:
            times[name].append(timed(function, calls))
    median = {name: statistics.median(got) for name, got in times.items()}

    print("%-50s %12s %12s" % ("case", "median", "fastest"))
    for name, _, _, unit, scale in cases:
        print("%-50s %9.2f %s %9.2f %s" % (name, median[name] * scale, unit,
                                           min(times[name]) * scale, unit))
    loop_large = median["%s: loop with bytes.hex" % mib]
    loop_small = median["16 B: loop with bytes.hex"]
    for label, _ in modules:
        render_large = median["%s: %srender(form='lines', color=False)"
                              % (mib, label)]
        print("%s%s: render is %.1f times faster than the loop (medians; "
              "goal: at least 10)" % (label, mib, loop_large / render_large))
        print("%s%s: text() costs %.2f times render (medians; goal: at most "
              "1.2)" % (label, mib, median["%s: %stext()" % (mib, label)]
                        / render_large))
        print("%s16 B: text() costs %.2f times the loop (medians; goal: at "
              "most 1.5)" % (label, median["16 B: %stext()" % label]
                             / loop_small))


if __name__ == "__main__":
    main()
