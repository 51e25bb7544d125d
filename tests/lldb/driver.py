# SPDX-License-Identifier: MIT
"""`each COMMAND`: runs `scribyte -w 16 COMMAND` and prints its output or
its error under a marker, so that one lldb -b run can try many commands,
failing ones too (lldb -b stops at the first command that fails)."""

import lldb


def each(debugger, command, result, internal_dict):
    line = "scribyte -w 16 " + command
    answer = lldb.SBCommandReturnObject()
    debugger.GetCommandInterpreter().HandleCommand(line, answer)
    result.Print("=== %s ===\n%s%s" % (line, answer.GetOutput() or "",
                                       answer.GetError() or ""))


def __lldb_init_module(debugger, internal_dict):
    debugger.HandleCommand("command script add -f %s.each each" % __name__)
