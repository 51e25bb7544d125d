# SPDX-License-Identifier: MIT
"""scribyte -d in a real gdb and a real LLDB on changes.c: the marker
lines and the legend's old and new values without colour (batch, MI),
the marks over the field colours on a real terminal (tmux), and what is
remembered and forgotten between stops and runs.

Run by CTest with GDB, LLDB, TMUX_PROGRAM, SCRIBYTE_PROGRAM (changes.c
built with -g), SCRIBYTE_SOURCE, SCRIBYTE_DRAW_LIBRARY and PYTHONPATH
(LLDB's own Python module) in the environment.
"""

import os
import re
import shlex
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gdb"))
import test_gdb  # noqa: E402  (the gdb tests' terminal, MI reader and rows)

SOURCE = os.environ["SCRIBYTE_SOURCE"]
PROGRAM = os.environ["SCRIBYTE_PROGRAM"]
GDB = os.environ.get("GDB") or "gdb"
LLDB = os.environ.get("LLDB") or ""
GDB_SCRIPT = os.path.join(SOURCE, "gdb", "scribyte.py")
LLDB_SCRIPT = os.path.join(SOURCE, "lldb", "scribyte_lldb.py")
GDB_DRIVER = os.path.join(HERE, "gdb_driver.py")
LLDB_DRIVER = os.path.join(SOURCE, "tests", "lldb", "driver.py")

# The bytes of `rec` at the second stop, the marker lines under them, and
# the changes from the first: the hole after tag, count, the byte of the
# two bit-fields (level changed, ready did not), at[1].y and at[2].y.
SECOND = [
    "0x00000000: 52 AA 00 00 08 00 00 00 3D 00 01 00 00 00 02 00 | R.......=....... |",
    "               ^^       ^^          ^^                         ^  ^   ^",
    "0x00000010: 2C 01 00 00 04 00 00 00 00 00 00 00 00 00 E0 3F | ,..............? |",
    "            ^^ ^^       ^^                                    ^^  ^",
]
CHANGED = {1, 4, 8, 16, 17, 20}
FIRST_LINE = "first -d of these %d bytes: shown unmarked, the next -d marks what changed"


def gdb_run(*commands, program=PROGRAM, interpreter=None):
    """gdb -batch: `each ...` runs scribyte -w 16 ...; the output of each
    of those as (command, text), in order."""
    arguments = [GDB, "-q", "-nx", "-batch", "-ex", "set style enabled off",
                 "-ex", "set confirm off", "-ex", "source " + GDB_SCRIPT,
                 "-ex", "source " + GDB_DRIVER]
    for command in commands:
        arguments += ["-ex", command]
    done = subprocess.run(arguments + ([program] if program else []),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, timeout=120)
    return pieces(done.stdout, r"=== end ===\n")


def lldb_run(*commands, program=PROGRAM):
    """lldb -b, the same way (tests/lldb's driver gives `each`)."""
    arguments = [LLDB, "--no-lldbinit", "-b", "-o", "settings set use-color false",
                 "-o", "command script import " + LLDB_SCRIPT,
                 "-o", "command script import " + LLDB_DRIVER]
    for command in commands:
        arguments += ["-o", command]
    done = subprocess.run(arguments + [program], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, universal_newlines=True,
                          timeout=120)
    return pieces(done.stdout, r"(?=\(lldb\) |\Z)")


def pieces(output, end):
    found = []
    for match in re.finditer(r"^=== (scribyte .*?) ===\n(.*?)" + end, output,
                             re.M | re.S):
        found.append((match.group(1), match.group(2)))
    assert found, output
    return found


def markers(lines):
    return [line for line in lines if line.strip() and set(line) <= {" ", "^"}]


class Plain:
    """Both debuggers alike, without colour; `debugger` runs one."""

    def stops(self):
        return self.debugger("b stop_here", "run", "each -d rec", "each -d buf 40",
                        "continue", "each -d rec", "each -d buf 40",
                        "continue", "each -d rec", "each -d &buf[0] 40",
                        "each -d buf 8")

    def test_the_marks_and_the_legend(self):
        got = self.stops()
        self.assertEqual([c for c, _ in got],
                         ["scribyte -w 16 -d rec", "scribyte -w 16 -d buf 40"] * 2 +
                         ["scribyte -w 16 -d rec", "scribyte -w 16 -d &buf[0] 40",
                          "scribyte -w 16 -d buf 8"])
        first, second, third = got[0][1], got[2][1], got[4][1]

        # The first -d of a range: unmarked, and says so.
        lines = first.splitlines()
        self.assertRegex(lines[0], r"^rec: (struct )?record, 32 bytes at 0x[0-9a-f]+$")
        self.assertEqual(markers(lines), [])
        self.assertNotIn("changed", first.replace(FIRST_LINE % 32, ""))
        self.assertEqual(lines[-1], FIRST_LINE % 32)

        # The second: each row that holds a change, then its marker line.
        lines = second.splitlines()
        self.assertEqual(lines[1:5], SECOND)
        legend = {line.split()[0]: line for line in lines[6:-1]
                  if not line.startswith("     ")}
        self.assertRegex(legend["count"], r"  changed: 7 -> 8$")
        self.assertRegex(legend["level"], r"5 bits  \(drawn over\) changed: 3 -> -2$")
        self.assertNotIn("changed", legend["ready"])  # its bit stayed
        self.assertNotIn("changed", legend["tag"])
        self.assertNotIn("changed", legend["at[i].x"])
        self.assertRegex(legend["at[i].y"], r"  changed in 2 of 3 elements:$")
        below = lines[lines.index(legend["at[i].y"]) + 1:][:2]
        self.assertEqual(below, ["     at[1].y: 0 -> 300", "     at[2].y: 3 -> 4"])
        padding = [line for line in lines[6:] if line.split()[:1] == ["(padding)"]]
        self.assertEqual([line.split()[1:] for line in padding],
                         [["1", "3", "changed"], ["9", "1"], ["22", "2"]])
        self.assertEqual(lines[-1], "6 bytes changed in 5 runs since the last -d, "
                         "the first at 0x00000001")

        # ADDRESS LENGTH: rows by address, and so is the first change.
        lines = got[3][1].splitlines()
        address = int(lines[0].split(":")[0], 16)
        shift = max(8, len("%X" % address)) - 8  # the label's digits past 8
        self.assertEqual(lines[:5], [
            "0x%08X: 00 01 02 03 04 FF 06 07 08 09 0A 0B 0C 0D 0E 0F | ................ |"
            % address,
            " " * (27 + shift) + "^^" + " " * 38 + "^",
            "0x%08X: 10 FE FD 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F | ................ |"
            % (address + 16),
            " " * (15 + shift) + "^^ ^^" + " " * 43 + "^^",
            "0x%08X: 20 21 22 23 24 25 26 27                         |  !\"#$%%&'         |"
            % (address + 32)])
        self.assertEqual(lines[5], "3 bytes changed in 2 runs since the last -d, "
                         "the first at 0x%08X" % (address + 5))

        # Nothing changed: no marks, and a line that says so; &buf[0] 40 is
        # the range buf 40 named another way, buf 8 another range.
        self.assertEqual(markers(third.splitlines()), [])
        self.assertNotIn("changed:", third)
        self.assertEqual(third.splitlines()[-1], "no byte changed since the last -d")
        self.assertEqual(got[5][1].splitlines()[-1], "no byte changed since the last -d")
        self.assertEqual(got[6][1].splitlines()[-1], FIRST_LINE % 8)

    def test_errors(self):
        got = dict(self.debugger("each -d rec", "b stop_here", "run",
                            "each -d 0 16", "each -d 0 16", "each -d -f x int",
                            "each -d rec.ready"))
        self.assertEqual(got["scribyte -w 16 -d 0 16"],
                         "error: scribyte: cannot read 16 bytes at 0x0\n")
        self.assertEqual(got["scribyte -w 16 -d -f x int"],
                         "error: scribyte: -d marks what changed in memory between "
                         "two stops, -f shows a file: give one of them\n")
        self.assertRegex(got["scribyte -w 16 -d rec.ready"],
                         r"^error: scribyte: EXPR rec.ready is a bit-field")
        self.assertRegex(got["scribyte -w 16 -d rec"],
                         r"^error: scribyte: no process")


@unittest.skipUnless(GDB, "no gdb")
class GdbPlainTest(Plain, unittest.TestCase):
    def debugger(self, *commands):
        return gdb_run(*(c.replace("b stop_here", "break stop_here")
                         for c in commands))

    def test_forgotten_when_the_program_runs_again(self):
        # Started again (run, kill and start), and after the program
        # exited: its addresses may hold anything by then.
        got = gdb_run("break stop_here", "run", "each -d buf 8", "each -d buf 8",
                      "run", "each -d buf 8", "kill", "start", "each -d buf 8",
                      "delete", "continue", "start", "each -d buf 8")
        self.assertEqual([text.splitlines()[-1] for _, text in got],
                         [FIRST_LINE % 8, "no byte changed since the last -d"] +
                         [FIRST_LINE % 8] * 3)

    def test_under_mi(self):
        # MI: the rows and their marker lines in console records, no escape.
        script = ['-interpreter-exec console "source %s"' % GDB_SCRIPT,
                  "-break-insert stop_here", "-exec-run",
                  '-interpreter-exec console "scribyte -w 16 -d rec"',
                  "-exec-continue",
                  '-interpreter-exec console "scribyte -w 16 -d rec"',
                  "-gdb-exit"]
        done = subprocess.run([GDB, "-q", "-nx", "--interpreter=mi", PROGRAM],
                              input="\n".join(script) + "\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True, timeout=60)
        records = test_gdb.mi_records(done.stdout)
        self.assertEqual([r for r in records if r[0] == "?"], [])
        console = "".join(r[1] for r in records if r[0] == "~")
        self.assertNotIn("\x1b", console)
        start = console.rindex("rec: ")
        lines = console[start:].splitlines()
        self.assertEqual(lines[1:5], SECOND)
        self.assertIn("6 bytes changed in 5 runs since the last -d, the first "
                      "at 0x00000001", lines)


@unittest.skipUnless(LLDB, "no lldb")
class LldbPlainTest(Plain, unittest.TestCase):
    def debugger(self, *commands):
        return lldb_run(*commands)

    def test_forgotten_when_the_program_runs_again(self):
        got = lldb_run("b stop_here", "run", "each -d buf 8", "each -d buf 8",
                       "process kill", "run", "each -d buf 8", "each -d buf 8")
        self.assertEqual([text.splitlines()[-1] for _, text in got],
                         [FIRST_LINE % 8, "no byte changed since the last -d"] * 2)


class Screen(test_gdb.Terminal):
    """The gdb tests' terminal, its cells' attributes with underline
    instead of reverse: the marks of what changed."""
    SHOWN = ("fg", "bold", "dim", "under")


def byte_cells(rows, at, width=16):
    """The attributes of byte `at`'s two hex digits and its character."""
    row = rows[at // width]
    k = at % width
    return [row[c][1] for c in (12 + 3 * k, 13 + 3 * k, 3 * width + 14 + k)]


RED, MARKED = 1, (1, True)


class ColourTest(unittest.TestCase):
    """gdb and LLDB in tmux: the changed bytes bold, underlined and red
    over their fields' colours (the dim of padding shows through), the
    others as the first -d drew them, no marker lines, the legend's note
    in the same rendition."""

    def start(self, command, prompt):
        env = "PYTHONPATH=%s SCRIBYTE_DRAW_LIBRARY=%s" % (
            shlex.quote(os.environ.get("PYTHONPATH", "")),
            shlex.quote(os.environ["SCRIBYTE_DRAW_LIBRARY"]))
        terminal = Screen("env %s %s" % (env, command))
        self.addCleanup(terminal.close)
        terminal.wait_until(lambda s: "stop_here" in s and
                            s.rstrip().endswith(prompt), "the first stop")
        return terminal

    def check(self, terminal, prompt, go_on):
        first = terminal.run("scribyte -w 16 -d rec", prompt=prompt)
        terminal.run(go_on, prompt=prompt)
        second = terminal.run("scribyte -w 16 -d rec", prompt=prompt)
        texts = [test_gdb.text(r) for r in second]
        self.assertEqual(texts[1:3], [SECOND[0], SECOND[2]])
        self.assertEqual(markers(texts), [])
        for at in range(32):
            before, after = byte_cells(first[1:3], at), byte_cells(second[1:3], at)
            self.assertEqual(len(set(after)), 1, at)
            self.assertFalse(before[0][3], at)
            if at in CHANGED:
                self.assertEqual(after[0][:2], MARKED, at)
                self.assertTrue(after[0][3], at)
                self.assertEqual(after[0][2], before[0][2], at)  # dim stays
            else:
                self.assertEqual(after, before, at)
        self.assertTrue(byte_cells(second[1:3], 1)[0][2], "the hole is dim")
        line = next(r for r in second if test_gdb.text(r).split()[:1] == ["count"])
        note = test_gdb.text(line).index("changed: 7 -> 8")
        self.assertEqual({a for _, a in line[note:note + 15]},
                         {(RED, True, False, True)})
        return [r for r in second[1:3]]

    def test_gdb_and_lldb(self):
        gdb = self.start("%s -q -nx -ex 'set pagination off' -ex 'source %s' -ex "
                         "'break stop_here' -ex run %s"
                         % (shlex.quote(GDB), shlex.quote(GDB_SCRIPT),
                            shlex.quote(PROGRAM)), "(gdb)")
        gdb_rows = self.check(gdb, "(gdb)", "continue")
        if not LLDB:
            self.skipTest("no lldb")
        lldb = self.start("%s --no-lldbinit -o 'settings set use-color true' -o "
                          "'command script import %s' -o 'b stop_here' -o "
                          "'process launch -i /dev/null' %s"
                          % (shlex.quote(LLDB), shlex.quote(LLDB_SCRIPT),
                             shlex.quote(PROGRAM)), "(lldb)")
        lldb_rows = self.check(lldb, "(lldb)", "continue")
        self.assertEqual(lldb_rows, gdb_rows)


    def test_never_marks_with_lines_on_a_terminal(self):
        # Colour turned off on a terminal that shows it: the marker lines
        # of a console without colour, and not one attribute.
        for command, prompt, never in (
                ("%s -q -nx -ex 'set pagination off' -ex 'source %s' -ex "
                 "'break stop_here' -ex run %s" % (
                     shlex.quote(GDB), shlex.quote(GDB_SCRIPT),
                     shlex.quote(PROGRAM)), "(gdb)", "set scribyte color never"),
                ("%s --no-lldbinit -o 'settings set use-color true' -o "
                 "'command script import %s' -o 'b stop_here' -o "
                 "'process launch -i /dev/null' %s" % (
                     shlex.quote(LLDB), shlex.quote(LLDB_SCRIPT),
                     shlex.quote(PROGRAM)), "(lldb)", "scribyte-color never")):
            if prompt == "(lldb)" and not LLDB:
                continue
            with self.subTest(prompt):
                terminal = self.start(command, prompt)
                terminal.run(never, prompt=prompt)
                terminal.run("scribyte -w 16 -d rec", prompt=prompt)
                terminal.run("continue", prompt=prompt)
                second = terminal.run("scribyte -w 16 -d rec", prompt=prompt)
                self.assertEqual([test_gdb.text(r) for r in second[1:5]], SECOND)
                self.assertEqual({a for row in second for _, a in row},
                                 {(None, False, False, False)})


if __name__ == "__main__":
    unittest.main()
