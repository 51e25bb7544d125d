# SPDX-License-Identifier: MIT
"""The LLDB command in a real LLDB, in batch and on a real terminal
(tmux), against the gdb command on the same objects of layout.c and
classes.cpp: the same rows, colours and legend (names, offsets, sizes,
notes; each debugger spells the types its own way).

Run by CTest with LLDB, GDB, TMUX_PROGRAM, SCRIBYTE_PROGRAM,
SCRIBYTE_CLASSES, SCRIBYTE_SOURCE, SCRIBYTE_DRAW_LIBRARY and PYTHONPATH
(LLDB's own Python module) in the environment.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "gdb"))
import test_gdb  # noqa: E402  (the gdb tests' terminal and readers)
from test_gdb import Terminal, batch, read_legend, text  # noqa: E402

LLDB = os.environ.get("LLDB", "lldb")
SCRIPT = os.path.join(os.environ["SCRIBYTE_SOURCE"], "lldb", "scribyte_lldb.py")
PROGRAM = test_gdb.PROGRAM
CLASSES = test_gdb.CLASSES


def lldb_batch(*commands, program=PROGRAM):
    """lldb -b on the program, stopped in stop_here's caller: the output
    of each command as its own string (the errors' too)."""
    driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "driver.py")
    arguments = [LLDB, "-b", "-o", "command script import " + SCRIPT,
                 "-o", "command script import " + driver,
                 "-o", "b stop_here", "-o", "run", "-o", "up"]
    for command in commands:
        arguments += ["-o", "each " + command]
    done = subprocess.run(arguments + [program], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, universal_newlines=True,
                          timeout=120)
    output = "".join(line for line in done.stdout.splitlines(True)
                     if not line.startswith("(lldb) "))
    pieces = re.split(r"^=== (.*) ===\n", output, flags=re.M)
    return {pieces[i]: pieces[i + 1] for i in range(1, len(pieces) - 1, 2)}


def without_types(output):
    """The rows and the legend with its type column and header left out:
    what must be alike in both debuggers."""
    lines = output.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("0x"))
    out = [line for line in lines[start:] if line.startswith("0x")]
    legend = [line for line in lines[start:] if not line.startswith("0x")]
    for line in legend[1:]:
        match = test_gdb.LEGEND_ROW.match(line[2:])
        assert match, line
        name, _, offset, size, note = match.groups()
        out.append((name, offset, size, note))
    return out


class LldbTest(unittest.TestCase):
    OBJECTS = ["obj", "crowd", "obj.path", "obj.w", "buf"]

    @classmethod
    def setUpClass(cls):
        cls.lldb = lldb_batch(*cls.OBJECTS)

    def test_same_rows_and_legend_as_gdb(self):
        for name in self.OBJECTS:
            with self.subTest(name):
                out, status = batch("break stop_here", "run", "up",
                                    "scribyte -w 16 " + name)
                self.assertEqual(status, 0, out)
                gdb_part = out[out.index(name + ": "):]
                lldb_part = self.lldb["scribyte -w 16 " + name] \
                    if ("scribyte -w 16 " + name) in self.lldb else None
                self.assertIsNotNone(lldb_part, self.lldb.keys())
                self.assertEqual(without_types(lldb_part),
                                 without_types(gdb_part))

    def test_classes_as_gdb(self):
        if not CLASSES:
            self.skipTest("no C++ test program")
        got = lldb_batch("diamond", "\"*(Diamond *)raw\"", program=CLASSES)
        out, status = batch("break stop_here", "run", "up", "scribyte -w 16 diamond",
                            program=CLASSES)
        self.assertEqual(without_types(got["scribyte -w 16 diamond"]),
                         without_types(out[out.index("diamond: "):]))
        self.assertRegex(got["scribyte -w 16 \"*(Diamond *)raw\""],
                         r"^error: scribyte: the virtual base Root cannot be "
                         r"found .*is the object constructed\?\n$")

    def test_errors_are_lldb_errors(self):
        got = lldb_batch("obj.ready", "&obj 1.5", "0 16", "1+2", "$pc",
                         "buf -1", "obj 4")
        for command, message in (
                ("obj.ready", "EXPR obj.ready is a bit-field, which has no "
                 "bytes of its own: dump its struct (scribyte obj)"),
                ("&obj 1.5", "LENGTH 1.5 is not a whole number (it is a double)"),
                ("0 16", "cannot read 16 bytes at 0x0"),
                ("1+2", "EXPR 1+2 has no address: it is not an object in memory"),
                ("$pc", "EXPR $pc has no address: it is not an object in memory"),
                ("buf -1", "LENGTH -1 is negative"),
                ("obj 4", "ADDRESS obj is a sample, not an address")):
            with self.subTest(command):
                self.assertEqual(got["scribyte -w 16 " + command],
                                 "error: scribyte: %s\n" % message)

    def test_colours_on_a_terminal_as_gdb(self):
        # Both debuggers in tmux, in colour: the same cells, attribute for
        # attribute, in the rows and the legend's samples.
        env = "PYTHONPATH=%s SCRIBYTE_DRAW_LIBRARY=%s" % (
            shlex.quote(os.environ.get("PYTHONPATH", "")),
            shlex.quote(os.environ["SCRIBYTE_DRAW_LIBRARY"]))
        lldb = Terminal("env %s %s -o 'settings set use-color true' -o "
                        "'command script import %s' -o 'b stop_here' -o "
                        "'process launch -i /dev/null' -o up %s"
                        % (env, shlex.quote(LLDB), shlex.quote(SCRIPT),
                           shlex.quote(PROGRAM)))
        self.addCleanup(lldb.close)
        lldb.wait_until(lambda s: "frame #1" in s and s.rstrip().endswith("(lldb)"),
                        "the stop")
        gdb = Terminal("env %s %s -q -nx -ex 'set pagination off' -ex 'source "
                       "%s' -ex 'break stop_here' -ex run -ex up %s"
                       % (env, shlex.quote(test_gdb.GDB),
                          shlex.quote(test_gdb.SCRIPT), shlex.quote(PROGRAM)))
        self.addCleanup(gdb.close)
        gdb.wait_until(lambda s: "#1 " in s and s.rstrip().endswith("(gdb)"),
                       "the stop")
        for name in ("obj", "crowd"):
            with self.subTest(name):
                mine = lldb.run("scribyte " + name, prompt="(lldb)")
                theirs = gdb.run("scribyte " + name)
                self.assertEqual(len(mine), len(theirs))
                rows = [i for i, r in enumerate(theirs) if text(r).startswith("0x")]
                for i in rows:
                    self.assertEqual(mine[i], theirs[i], "row %d" % i)
                legend_mine, _ = read_legend(mine[rows[-1] + 2:])
                legend_theirs, _ = read_legend(theirs[rows[-1] + 2:])
                self.assertEqual(
                    {n: (v[0],) + v[2:] for n, v in legend_mine.items()},
                    {n: (v[0],) + v[2:] for n, v in legend_theirs.items()})


class LoadingTest(unittest.TestCase):
    """The script loaded as a user's LLDB loads it: through a symbolic
    link, and where LLDB's own Python module is not the one found."""

    def lldb(self, *commands, env=None):
        arguments = [LLDB, "-b"]
        for command in commands:
            arguments += ["-o", command]
        return subprocess.run(arguments + [PROGRAM], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, universal_newlines=True,
                              timeout=120).stdout

    def test_through_a_symbolic_link(self):
        folder = tempfile.mkdtemp(prefix="scribyte-lldbinit-")
        self.addCleanup(shutil.rmtree, folder)
        link = os.path.join(folder, "scribyte_lldb.py")
        os.symlink(SCRIPT, link)
        out = self.lldb("command script import " + link, "b stop_here", "run",
                        "up", "scribyte -w 16 obj.w")
        self.assertIn("obj.w: ", out)
        self.assertNotIn("cannot import", out)

    def test_a_broken_lldb_module_says_what_to_set(self):
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        probe = self.lldb("script print('module:', hasattr(lldb, 'SBDebugger'))",
                          env=env)
        if "module: True" in probe:
            self.skipTest("this LLDB finds its own Python module by itself")
        out = self.lldb("command script import " + SCRIPT, env=env)
        told = [line for line in out.splitlines() if "PYTHONPATH=" in line]
        self.assertEqual(len(told), 1, out)
        self.assertRegex(told[0], r"^ImportError: scribyte: LLDB's own Python "
                         r"module is not loaded \(`import lldb` found .*\): "
                         r"start LLDB with PYTHONPATH=/\S+$")
        folder = told[0].rsplit("PYTHONPATH=", 1)[1]
        self.assertTrue(os.path.isfile(os.path.join(folder, "lldb", "__init__.py")),
                        folder)
        # The folder named is the one that mends it.
        env["PYTHONPATH"] = folder + ":/usr/lib/python3/dist-packages"
        out = self.lldb("command script import " + SCRIPT, "b stop_here", "run",
                        "up", "scribyte -w 16 obj.w", env=env)
        self.assertIn("obj.w: ", out)


if __name__ == "__main__":
    unittest.main()
