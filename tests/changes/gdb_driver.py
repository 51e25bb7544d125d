# SPDX-License-Identifier: MIT
"""`each COMMAND`: runs `scribyte -w 16 COMMAND` and prints its output or
its error under a marker, so that one gdb -batch run can try many
commands, failing ones too, and tell their output apart."""

import gdb


class Each(gdb.Command):
    """each COMMAND: scribyte -w 16 COMMAND, its output under a marker."""

    def __init__(self):
        super().__init__("each", gdb.COMMAND_USER)

    def invoke(self, argument, from_tty):
        line = "scribyte -w 16 " + argument
        try:
            out = gdb.execute(line, to_string=True)
        except gdb.error as error:
            out = "error: %s\n" % error
        gdb.write("=== %s ===\n%s=== end ===\n" % (line, out))


Each()
