# SPDX-License-Identifier: MIT
"""scribyte -f FILE[@OFFSET] TYPE in a real gdb and a real LLDB with
changes.c's executable loaded and no process: the file's rows, the
legend as for memory of the same type, TYPE[N] and TYPE[], the bytes
left over, the errors; on a real terminal (tmux), the same colours as
the same type in memory, in both debuggers.
"""

import os
import shlex
import shutil
import struct
import tempfile
import unittest

import test_changes
import test_gdb
from test_changes import GDB, LLDB, PROGRAM, gdb_run, lldb_run
from test_gdb import expected_rows, text

# Two records as changes.c lays out struct record (tag, a hole, count,
# the bit-fields' byte and a hole, three points, a hole, weight) after a
# 4-byte header, then 3 bytes that make no whole record.
RECORD = struct.Struct("<c3xiBx6h2xd")
ONE = RECORD.pack(b"F", 42, 0b111, 1, 2, 3, 4, 5, 6, 2.25)
TWO = RECORD.pack(b"G", -1, 0b11000, 7, 8, 9, 10, 11, 12, -0.5)
CONTENT = b"HEAD" + ONE + TWO + b"xyz"


def legend_of(output):
    lines = output.splitlines()
    start = next(i for i, line in enumerate(lines) if line.split()[:1] == ["field"])
    return [line for line in lines[start:] if not line.startswith("0x")]


class Files:
    """Both debuggers alike; `debugger` runs one, `spell` gives a C type
    as it spells it."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="scribyte-files-")
        cls.data = os.path.join(cls.folder, "data.bin")
        with open(cls.data, "wb") as out:
            out.write(CONTENT)
        cls.fifo = os.path.join(cls.folder, "fifo")
        os.mkfifo(cls.fifo)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_records_and_the_bytes_left_over(self):
        d = self.data
        got = self.debugger("each -f %s@4 struct record[]" % d,
                            "each -f %s@4 struct record" % d,
                            "each -f %s@0x24 struct record[1]" % d,
                            "each -w 8 -f %s short[3]" % d)
        every, one, second, shorts = [out for _, out in got]
        record = self.spell("struct record")

        lines = every.splitlines()
        self.assertEqual(lines[0], "%s@4: %s, 64 bytes from offset 4"
                         % (d, self.spell("struct record [2]")))
        self.assertEqual(lines[1:5], expected_rows(ONE + TWO, 16))
        self.assertEqual([line.split()[0] for line in legend_of(every)[1:-1]],
                         ["[i]", "[i].tag", "(padding)", "[i].count", "[i].ready",
                          "[i].level", "(padding)", "[i].at[j]", "[i].at[j].x",
                          "[i].at[j].y", "(padding)", "[i].weight"])
        self.assertEqual(lines[-1], "3 bytes left over at offset 68, after 2 whole "
                         "elements: fewer than one %s (32 bytes)" % record)

        # One record: its rows, and the legend the same object in memory has.
        lines = one.splitlines()
        self.assertEqual(lines[0], "%s@4: %s, 32 bytes from offset 4" % (d, record))
        self.assertEqual(lines[1:3], expected_rows(ONE, 16))
        memory = self.debugger("b stop_here", "run", "each rec")[0][1]
        self.assertEqual(legend_of(one), legend_of(memory))
        self.assertNotIn("left over", one)

        lines = second.splitlines()
        self.assertEqual(lines[0], "%s@0x24: %s, 32 bytes from offset 36"
                         % (d, self.spell("struct record [1]")))
        self.assertEqual(lines[1:3], expected_rows(TWO, 16))
        self.assertEqual(legend_of(second)[1].split()[:1], ["[i]"])

        lines = shorts.splitlines()
        self.assertEqual(lines[0], "%s: %s, 6 bytes from offset 0"
                         % (d, self.spell("short [3]")))
        self.assertEqual(lines[1:2], expected_rows(CONTENT[:6], 8))
        self.assertEqual(legend_of(shorts)[1].split()[0], d)

    def test_errors(self):
        d = self.data
        record = self.spell("struct record")
        table = (
            ("-f %s/nosuch int" % self.folder,
             "FILE %s/nosuch: No such file or directory" % self.folder),
            ("-f %s int" % self.folder, "FILE %s: Is a directory" % self.folder),
            ("-f %s int" % self.fifo, "FILE %s is not a regular file" % self.fifo),
            ("-f %s@100 int" % d,
             "FILE %s: the offset 100 is past its end (it has 71 bytes)" % d),
            ("-f %s@60 struct record" % d,
             "FILE %s has 11 bytes from offset 60, fewer than %s needs (32)"
             % (d, record)),
            ("-f %s@71 struct record[]" % d,
             "FILE %s has 0 bytes from offset 71, fewer than %s needs (32)"
             % (d, record)),
            ("-f %s struct record[3]" % d,
             "FILE %s has 71 bytes from offset 0, fewer than %s[3] needs (96)"
             % (d, record)),
            ("-f %s struct record[x]" % d,
             "TYPE struct record[x]: the count x is not a whole number"),
            ("-f %s struct record[0]" % d,
             "TYPE struct record[0]: the count must be 1 or more"),
            ("-f %s@-4 int" % d, "-f %s@-4: the offset is negative" % d),
            ("-f %s" % d, "-f %s needs a TYPE to show its bytes as" % d),
            ("-f %s nosuch" % d, self.unknown("nosuch")))
        got = dict(self.debugger(*["each " + args for args, _ in table]))
        for args, message in table:
            with self.subTest(args):
                self.assertEqual(got["scribyte -w 16 " + args],
                                 "error: scribyte: %s\n" % message)


@unittest.skipUnless(GDB, "no gdb")
class GdbFilesTest(Files, unittest.TestCase):
    def debugger(self, *commands):
        return gdb_run(*commands)

    @staticmethod
    def spell(name):
        return name

    @staticmethod
    def unknown(name):
        return "TYPE %s: No type named %s." % (name, name)

    def test_without_a_program(self):
        got = dict(gdb_run("each -f %s struct record" % self.data,
                           "each -f %s int" % self.data, program=None))
        self.assertEqual(got["scribyte -w 16 -f %s struct record" % self.data],
                         "error: scribyte: TYPE struct record: No struct type "
                         "named record. (no program is loaded: file PROGRAM)\n")
        # The debugger's own types need no program.
        self.assertEqual(got["scribyte -w 16 -f %s int" % self.data].splitlines()[1],
                         expected_rows(CONTENT[:4], 16)[0])

    def test_an_error_is_a_gdb_error(self):
        out, status = test_gdb.batch("scribyte -f %s nosuch" % self.data,
                                     script=test_changes.GDB_SCRIPT, program=PROGRAM)
        self.assertEqual(status, 1, out)
        self.assertIn("scribyte: TYPE nosuch: No type named nosuch.", out)
        self.assertNotIn("Python", out)


@unittest.skipUnless(LLDB, "no lldb")
class LldbFilesTest(Files, unittest.TestCase):
    def debugger(self, *commands):
        return lldb_run(*commands)

    @staticmethod
    def spell(name):
        # LLDB names a C struct by its tag, an array with no blank.
        return name.replace("struct ", "").replace(" [", "[")

    @staticmethod
    def unknown(name):
        return "TYPE %s: no type named %s in %s" % (name, name,
                                                    os.path.basename(PROGRAM))


class ColourTest(unittest.TestCase):
    """On a terminal: a record from the file in the colours of the same
    type in memory, and the same cells in gdb and LLDB."""

    def test_file_as_memory(self):
        folder = tempfile.mkdtemp(prefix="scribyte-files-")
        self.addCleanup(shutil.rmtree, folder, True)
        data = os.path.join(folder, "data.bin")
        with open(data, "wb") as out:
            out.write(CONTENT)
        env = "PYTHONPATH=%s SCRIBYTE_DRAW_LIBRARY=%s" % (
            shlex.quote(os.environ.get("PYTHONPATH", "")),
            shlex.quote(os.environ["SCRIBYTE_DRAW_LIBRARY"]))
        gdb = test_gdb.Terminal("env %s %s -q -nx -ex 'set pagination off' -ex "
                                "'source %s' -ex 'break stop_here' %s"
                                % (env, shlex.quote(GDB),
                                   shlex.quote(test_changes.GDB_SCRIPT),
                                   shlex.quote(PROGRAM)))
        self.addCleanup(gdb.close)
        gdb.wait_for("Breakpoint 1 at")
        from_file = gdb.run("scribyte -w 16 -f %s@4 struct record" % data)
        self.assertEqual([text(r) for r in from_file[1:3]], expected_rows(ONE, 16))
        gdb.run("run")
        in_memory = gdb.run("scribyte -w 16 rec")
        self.assertEqual(test_gdb.colours_of(from_file[1:3], 32, 16),
                         test_gdb.colours_of(in_memory[1:3], 32, 16))
        self.assertEqual(from_file[3:], in_memory[3:])  # the legend, cell for cell
        if not LLDB:
            self.skipTest("no lldb")
        lldb = test_gdb.Terminal("env %s %s --no-lldbinit -o 'settings set "
                                 "use-color true' -o 'command script import %s' %s"
                                 % (env, shlex.quote(LLDB),
                                    shlex.quote(test_changes.LLDB_SCRIPT),
                                    shlex.quote(PROGRAM)))
        self.addCleanup(lldb.close)
        lldb.wait_until(lambda s: s.rstrip().endswith("(lldb)") and
                        "scribyte_lldb.py" in s, "the prompt")
        theirs = lldb.run("scribyte -w 16 -f %s@4 record" % data, prompt="(lldb)")
        self.assertEqual(theirs[1:3], from_file[1:3])


if __name__ == "__main__":
    unittest.main()
