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


def union_array_as_lldb_reads_it():
    """The type name and size LLDB gives obj.w.b, declared `unsigned char
    b[2]` in union word: ('unsigned char[2]', 2) where it reads the debug
    information right. LLDB 19 reads gcc 14's as ('unsigned char[]', 1)."""
    probe = ("script v = lldb.debugger.GetSelectedTarget().GetProcess()"
             ".GetSelectedThread().GetSelectedFrame().EvaluateExpression('obj')"
             ".GetChildMemberWithName('w').GetChildMemberWithName('b'); "
             "print('union array: %r %d' % (v.GetType().GetName(), v.GetByteSize()))")
    done = subprocess.run([LLDB, "-b", "-o", "b stop_here", "-o", "run", "-o", "up",
                           "-o", probe, PROGRAM], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, universal_newlines=True,
                          timeout=120)
    match = re.search(r"^union array: '(.*)' (\d+)$", done.stdout, re.M)
    assert match, done.stdout
    return match.group(1), int(match.group(2))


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


def outside(rows_and_legend, prefix):
    """without_types()'s rows, and its legend entries whose names do not
    start with prefix (all of them out for an empty prefix)."""
    return [item for item in rows_and_legend
            if isinstance(item, str) or (prefix and not item[0].startswith(prefix))]


def terminal_environment():
    """What a debugger in tmux needs of the test's environment."""
    return "PYTHONPATH=%s SCRIBYTE_DRAW_LIBRARY=%s" % (
        shlex.quote(os.environ.get("PYTHONPATH", "")),
        shlex.quote(os.environ["SCRIBYTE_DRAW_LIBRARY"]))


def lldb_terminal(test):
    """LLDB in tmux, in colour, stopped in stop_here's caller; closed when
    `test` ends."""
    lldb = Terminal("env %s %s --no-lldbinit -o 'settings set use-color "
                    "true' -o 'command script import %s' -o 'b stop_here' "
                    "-o 'process launch -i /dev/null' -o up %s"
                    % (terminal_environment(), shlex.quote(LLDB),
                       shlex.quote(SCRIPT), shlex.quote(PROGRAM)))
    test.addCleanup(lldb.close)
    lldb.wait_until(lambda s: "frame #1" in s and s.rstrip().endswith("(lldb)"),
                    "the stop")
    return lldb


class LldbTest(unittest.TestCase):
    OBJECTS = ["obj", "crowd", "obj.path", "obj.w", "buf"]

    @classmethod
    def setUpClass(cls):
        cls.lldb = lldb_batch(*cls.OBJECTS)
        # Where LLDB misreads the array in union word, the command, which
        # draws the debugger's types as they come, gives w.b one byte and
        # notes the members over it accordingly: those objects differ from
        # gdb's in that union's part of the legend, and only there.
        name, size = union_array_as_lldb_reads_it()
        cls.misread = None
        if size != 2:
            cls.misread = (
                "this LLDB reads `unsigned char b[2]` in union word as %r of "
                "%d byte(s) (gdb, from the same debug information: 2), so the "
                "legend of that union differs from gdb's" % (name, size))

    def in_misread_union(self, name):
        """Whether the object `name` holds union word's misread array."""
        return self.misread is not None and name in ("obj", "obj.w")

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
                mine, theirs = without_types(lldb_part), without_types(gdb_part)
                if self.in_misread_union(name):
                    # The rows and the rest of the legend still agree.
                    prefix = "w." if name == "obj" else ""
                    self.assertEqual(outside(mine, prefix), outside(theirs, prefix))
                    self.skipTest(self.misread)
                self.assertEqual(mine, theirs)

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
        env = terminal_environment()
        lldb = lldb_terminal(self)
        gdb = Terminal("env %s %s -q -nx -ex 'set pagination off' -ex 'source "
                       "%s' -ex 'break stop_here' -ex run -ex up %s"
                       % (env, shlex.quote(test_gdb.GDB),
                          shlex.quote(test_gdb.SCRIPT), shlex.quote(PROGRAM)))
        self.addCleanup(gdb.close)
        gdb.wait_until(lambda s: "#1 " in s and s.rstrip().endswith("(gdb)"),
                       "the stop")
        for name in ("obj", "crowd"):
            with self.subTest(name):
                if self.in_misread_union(name):
                    self.skipTest(self.misread)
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
                        "up", "scribyte -w 16 obj.count")
        self.assertIn("obj.count: ", out)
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
                        "up", "scribyte -w 16 obj.count", env=env)
        self.assertIn("obj.count: ", out)


class ColourSettingTest(unittest.TestCase):
    """scribyte-color, LLDB's counterpart of gdb's set scribyte color."""

    def test_always_as_gdb_and_the_words(self):
        # With use-color off, always: the escape sequences byte for byte
        # as gdb's with set scribyte color always.
        driver = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "driver.py")
        done = subprocess.run(
            [LLDB, "--no-lldbinit", "-b", "-o", "settings set use-color false",
             "-o", "command script import " + SCRIPT,
             "-o", "command script import " + driver, "-o", "b stop_here",
             "-o", "run", "-o", "up", "-o", "each obj.origin",
             "-o", "scribyte-color", "-o", "scribyte-color always",
             "-o", "scribyte-color", "-o", "each obj.origin",
             "-o", "scribyte-color never", "-o", "scribyte-color",
             "-o", "each obj.origin", "-o", "scribyte-color sometimes", PROGRAM],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            universal_newlines=True, timeout=120)
        out = done.stdout
        shown = re.findall(r"^\(lldb\) scribyte-color\n(.*)\n", out, re.M)
        self.assertEqual(shown, [
            'Colour in the scribyte command is "auto": as LLDB\'s use-color '
            'setting says.',
            'Colour in the scribyte command is "always": on every console, '
            'an IDE\'s too.',
            'Colour in the scribyte command is "never": on no console.'])
        self.assertTrue(out.endswith(
            '(lldb) scribyte-color sometimes\nerror: scribyte-color: expected '
            'auto, always or never, not "sometimes"\n'), out[-300:])
        dumps = re.findall(r"^=== scribyte -w 16 obj.origin ===\n(.*?)(?=^\(lldb\) )",
                           out, re.M | re.S)
        self.assertEqual(len(dumps), 3, out)
        gdb_out, status = batch("break stop_here", "run", "up",
                                "scribyte -w 16 obj.origin",
                                "set scribyte color always",
                                "scribyte -w 16 obj.origin")
        self.assertEqual(status, 0, gdb_out)
        gdb_dumps = gdb_out.split("obj.origin: struct point, ")[1:]
        self.assertEqual(len(gdb_dumps), 2)
        body = [d.split("\n", 1)[1] for d in gdb_dumps]
        self.assertNotIn("\x1b", body[0])
        self.assertIn("\x1b[32m\x1b[7m  \x1b[0m x ", body[1])
        self.assertEqual([d.split("\n", 1)[1] for d in dumps],
                         [body[0], body[1], body[0]])

    def test_never_on_a_terminal(self):
        lldb = lldb_terminal(self)
        lldb.run("scribyte obj", prompt="(lldb)")  # LLDB 19: its union error, once
        coloured = lldb.run("scribyte obj", prompt="(lldb)")
        self.assertIn(test_gdb.RED, {test_gdb.colour(a) for _, a in coloured[1]})
        lldb.run("scribyte-color never", prompt="(lldb)")
        plain = lldb.run("scribyte obj", prompt="(lldb)")
        self.assertEqual([text(r) for r in plain], [text(r) for r in coloured])
        self.assertEqual({a for row in plain for _, a in row},
                         {(None, False, False, False)})
        lldb.run("scribyte-color auto", prompt="(lldb)")
        self.assertEqual(lldb.run("scribyte obj", prompt="(lldb)"), coloured)


if __name__ == "__main__":
    unittest.main()
