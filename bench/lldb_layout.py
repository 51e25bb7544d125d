# SPDX-License-Identifier: MIT
"""The LLDB counterpart of gdb_layout.py: scribyte on 4,096 structs of 16
bytes in one LLDB session, side by side with LLDB's own `memory read` of
the same 65,536 bytes (16 a line, with their characters), and
`scribyte -d` when nothing changed, each without colour and with it
(scribyte-color always). Every output is captured in a command result;
the commands take turns, round after round, and the report gives each
one's median. Imported once the program is stopped, it runs at once:

    PYTHONPATH=/usr/lib/llvm-14/lib/python3.11/dist-packages lldb -b \
        -o 'command script import lldb/scribyte_lldb.py' -o 'b stop_here' \
        -o run -o up -o 'command script import bench/lldb_layout.py' \
        build/tests/gdb/gdb_layout
"""

import statistics
import time

import lldb

ROUNDS = 9
THEIRS = "memory read --force --count 65536 &items"
OURS = "scribyte items"
DIFF = "scribyte -d items"


def once(interpreter, command):
    result = lldb.SBCommandReturnObject()
    start = time.perf_counter()
    interpreter.HandleCommand(command, result)
    took = time.perf_counter() - start
    if not result.Succeeded():
        raise RuntimeError("%s: %s" % (command, result.GetError()))
    return took


def colour(interpreter, when):
    """Sets the colour; False where the command has no such setting."""
    result = lldb.SBCommandReturnObject()
    interpreter.HandleCommand("scribyte-color " + when, result)
    return result.Succeeded()


def run(debugger):
    interpreter = debugger.GetCommandInterpreter()
    looks = [when for when in ("never", "always")
             if colour(interpreter, when)] or ["auto"]
    times = {}
    once(interpreter, DIFF)  # what -d compares with: nothing changes
    for _ in range(ROUNDS):
        for when in looks:
            colour(interpreter, when)
            for command in (THEIRS, OURS, DIFF):
                if command == THEIRS and when != looks[0]:
                    continue
                times.setdefault((command, when), []).append(
                    once(interpreter, command))
    median = {key: statistics.median(value) for key, value in times.items()}
    read = median[(THEIRS, looks[0])]
    print("LLDB: 4,096 structs of 16 bytes, median of %d rounds taken in turn"
          % ROUNDS)
    print("%-42s" % "colour:" + "".join("%12s" % w for w in looks))
    print("%-42s%10.4f s" % (THEIRS, read))
    for command in (OURS, DIFF + " (nothing changed)"):
        print("%-42s" % command + "".join(
            "%10.4f s" % median[(command.split(" (")[0], w)] for w in looks))
    print("%-42s" % "scribyte / memory read" + "".join(
        "%12.2f" % (median[(OURS, w)] / read) for w in looks))
    print("%-42s" % "-d / memory read (goal: at most 1)" + "".join(
        "%12.2f" % (median[(DIFF, w)] / read) for w in looks))
    print("%-42s" % "-d / scribyte" + "".join(
        "%12.2f" % (median[(DIFF, w)] / median[(OURS, w)]) for w in looks))
    colour(interpreter, "auto")


def __lldb_init_module(debugger, internal_dict):
    run(debugger)
