# SPDX-License-Identifier: MIT
"""The LLDB counterpart of gdb_layout.py: scribyte on 4,096 structs of 16
bytes in one LLDB session, side by side with LLDB's own `memory read` of
the same 65,536 bytes (16 a line, with their characters), and
`scribyte -d` when nothing changed, each without colour and with it
(scribyte-color always); and -d after changes written into the array. Every output is captured in a command result;
the commands take turns, round after round, and the report gives each
one's median. Imported once the program is stopped, it runs at once:

    PYTHONPATH=$(scripts/lldb-python.sh) lldb -b \
        -o 'command script import lldb/scribyte_lldb.py' -o 'b stop_here' \
        -o run -o up -o 'command script import bench/lldb_layout.py' \
        build/tests/gdb/gdb_layout
"""

import os
import sys
import time

import lldb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debugger_bench  # noqa: E402

THEIRS = "memory read --force --count 65536 &items"
OURS = "scribyte items"
DIFF = "scribyte -d items"


def run(debugger):
    interpreter = debugger.GetCommandInterpreter()

    def once(command):
        result = lldb.SBCommandReturnObject()
        start = time.perf_counter()
        interpreter.HandleCommand(command, result)
        took = time.perf_counter() - start
        if not result.Succeeded():
            raise RuntimeError("%s: %s" % (command, result.GetError()))
        return took

    def colour(when):
        result = lldb.SBCommandReturnObject()
        interpreter.HandleCommand("scribyte-color " + when, result)
        return result.Succeeded()

    def change(step):
        process = debugger.GetSelectedTarget().GetProcess()
        address = process.GetSelectedThread().GetSelectedFrame() \
            .EvaluateExpression("&items").GetValueAsUnsigned()
        error = lldb.SBError()
        data = bytearray(process.ReadMemory(address, 65536, error))
        data[::step] = bytes(b ^ 0xFF for b in data[::step])
        process.WriteMemory(address, bytes(data), error)
        if error.Fail():
            raise RuntimeError(error.GetCString())

    looks, median = debugger_bench.measure(once, colour, change, THEIRS, OURS,
                                           DIFF)
    print(debugger_bench.report(
        "LLDB: 4,096 structs of 16 bytes", looks, median, THEIRS, OURS, DIFF,
        [("scribyte / memory read", OURS, THEIRS),
         ("-d / memory read (goal: at most 1)", DIFF, THEIRS),
         ("-d / scribyte", DIFF, OURS)]))


def __lldb_init_module(debugger, internal_dict):
    run(debugger)
