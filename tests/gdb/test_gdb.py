# SPDX-License-Identifier: MIT
"""The gdb command in a real gdb, on a real terminal (tmux), under MI and
with `set logging`, on layout.c and classes.cpp.

Run by CTest with GDB, TMUX, SCRIBYTE_PROGRAM (layout.c built with -g),
SCRIBYTE_CLASSES (classes.cpp built with -g), SCRIBYTE_SOURCE (the source
tree), SCRIBYTE_LIBRARY, SCRIBYTE_DRAW_LIBRARY and SCRIBYTE_PREFIX (a
fresh install prefix) in the environment.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

GDB = os.environ.get("GDB", "gdb")
TMUX = os.environ.get("TMUX_PROGRAM", "tmux")
PROGRAM = os.environ["SCRIBYTE_PROGRAM"]
CLASSES = os.environ.get("SCRIBYTE_CLASSES")
SCRIPT = os.path.join(os.environ["SCRIBYTE_SOURCE"], "gdb", "scribyte.py")
WIDTH, HEIGHT = 120, 60

# The attributes a cell shows: (foreground, bold, dim).
GREY = (7, False, True)
DEFAULT = (4, True, False)  # the library's bold blue
RED = (1, False, False)


def batch(*commands, script=SCRIPT, env=None, program=PROGRAM):
    """gdb -batch on the program: its output and exit status."""
    arguments = [GDB, "-q", "-nx", "-batch", "-ex", "set style enabled off",
                 "-ex", "source " + script]
    for command in commands:
        arguments += ["-ex", command]
    done = subprocess.run(arguments + [program], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, timeout=60)
    return done.stdout, done.returncode


class Terminal:
    """A tmux pane: type into it, read back its cells with attributes."""

    def __init__(self, command, width=WIDTH, height=HEIGHT):
        self.folder = tempfile.mkdtemp(prefix="scribyte-gdb-")
        self.socket = os.path.join(self.folder, "tmux")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width),
                  "-y", str(height), command)

    def tmux(self, *arguments):
        return subprocess.run([TMUX, "-S", self.socket] + list(arguments),
                              stdout=subprocess.PIPE, check=True,
                              universal_newlines=True).stdout

    def close(self):
        subprocess.run([TMUX, "-S", self.socket, "kill-server"],
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def type(self, text):
        self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def wait_for(self, text, timeout=30):
        return self.wait_until(lambda screen: text in screen,
                               "%r to appear" % text, timeout)

    def wait_until(self, done, what, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            screen = self.tmux("capture-pane", "-p")
            if done(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("waited in vain for %s; the screen:\n%s"
                                     % (what, screen))
            time.sleep(0.02)

    # What a cell's attributes are made of, in this order (see cells()).
    SHOWN = ("fg", "bold", "dim", "reverse")

    def screen(self):
        """Every line of the pane as (character, attributes)."""
        return [cells(line, self.SHOWN) for line in
                self.tmux("capture-pane", "-p", "-e").split("\n")]

    def run(self, command, prompt="(gdb)"):
        """Clears the screen, runs a gdb command and returns the rows it
        left above the next prompt, as lists of (character, attributes).
        Nothing is typed ahead: the terminal would echo it among the
        command's output."""
        def lines(screen):
            return [line.rstrip() for line in screen.split("\n") if line.strip()]
        self.tmux("send-keys", "C-l")
        self.wait_until(lambda screen: lines(screen) == [prompt],
                        "a cleared screen")
        self.type(command)
        self.wait_until(lambda screen: len(lines(screen)) > 1 and
                        lines(screen)[-1] == prompt, "the prompt after "
                        + command)
        rows = self.screen()
        texts = [text(row) for row in rows]
        start = next(i for i, line in enumerate(texts)
                     if line.startswith(prompt + " " + command))
        end = max(i for i, line in enumerate(texts) if line == prompt)
        return rows[start + 1:end]


PLAIN = dict(fg=None, bold=False, dim=False, under=False, reverse=False)


def cells(line, shown=Terminal.SHOWN):
    """A captured line as (character, attributes): the attributes are the
    values of `shown` (names of PLAIN: foreground, bold, dim, underline,
    reverse) in that order."""
    state = dict(PLAIN)
    out = []
    for piece in re.split(r"(\x1b\[[0-9;:]*m)", line):
        if piece.startswith("\x1b["):
            sgr(state, piece[2:-1])
        else:
            attributes = tuple(state[name] for name in shown)
            out += [(c, attributes) for c in piece]
    return out


def sgr(state, parameters):
    values = [int(v) if v else 0 for v in re.split("[;:]", parameters)]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            state.update(PLAIN)
        elif v == 1:
            state["bold"] = True
        elif v == 2:
            state["dim"] = True
        elif v == 22:
            state["bold"] = state["dim"] = False
        elif v == 4:
            state["under"] = True
        elif v == 24:
            state["under"] = False
        elif v == 7:
            state["reverse"] = True
        elif v == 27:
            state["reverse"] = False
        elif 30 <= v <= 37:
            state["fg"] = v - 30
        elif 90 <= v <= 97:
            state["fg"] = v - 90 + 8
        elif v == 39:
            state["fg"] = None
        elif v in (38, 48):
            skip = 2 if values[i + 1] == 5 else 4
            if v == 38:
                state["fg"] = tuple(values[i + 1:i + 1 + skip])
            i += skip
        i += 1


def text(row):
    return "".join(c for c, _ in row).rstrip()


def colour(attributes):
    return attributes[:3]


def expected_row_text(data, offset, width):
    """A row as it reads: the offset in 8 hexadecimal digits or more,
    which shift the rest of the line."""
    label = "0x%08X:" % offset
    d = len(label) - len("0x00000000:")
    line = [" "] * (4 * width + 16 + d)
    def put(column, s):
        line[column:column + len(s)] = s
    put(0, label)
    put(d + 3 * width + 11, " | ")
    put(d + 4 * width + 14, " |")
    for k, byte in enumerate(data):
        put(d + 12 + 3 * k, "%02X " % byte)
        put(d + 3 * width + 14 + k, chr(byte) if 0x20 <= byte <= 0x7E else ".")
    return "".join(line).rstrip()


def expected_rows(data, width, offset=0):
    return [expected_row_text(data[o:o + width], offset + o, width)
            for o in range(0, len(data), width)]


LEGEND_ROW = re.compile(r"^\s*(\S+)\s+(.*?)\s+(\d+(?::\d+)?)\s+"
                        r"(\d+(?: bits?)?)(?:\s+(\((?:partly )?drawn over\)|"
                        r"\d+ elements? of \d+ bytes?))?$")


def read_legend(rows):
    """The legend's lines below its heading: name to (colour, type,
    offset, size, note), colour None for an array's own line; padding is
    named (padding)@OFFSET. And the names in their order."""
    legend = {}
    order = []
    for row in rows:
        sample = row[:2]
        match = LEGEND_ROW.match(text(row)[2:])
        assert match is not None, text(row)
        name, type_name, offset, size, note = match.groups()
        if name == "(padding)":
            name = "(padding)@" + offset
        attributes = None
        if sample[0][1][3]:  # a reversed block: the field's colour
            assert sample[0][1] == sample[1][1], text(row)
            attributes = colour(sample[0][1])
        legend[name] = (attributes, type_name, offset, size, note or "")
        order.append(name)
    return legend, order


def colours_of(rows, size, width, shift=0):
    """The colour of each byte of a dump, checked alike in its hex pair
    and its character."""
    seen = []
    for at in range(size):
        row = rows[at // width]
        k = at % width
        columns = (shift + 12 + 3 * k, shift + 13 + 3 * k,
                   shift + 3 * width + 14 + k)
        found = {colour(row[c][1]) for c in columns}
        assert len(found) == 1, (at, found)
        seen.append(found.pop())
    return seen


def ptype_members(ptype, header):
    """The members `ptype /o` lists for `header` as (name, offset, bit,
    size); those of a nested struct or union are named outer.inner, after
    the nested one itself. A union's members have no offset of their own:
    theirs is the union's."""
    lines = ptype.splitlines()
    start = next(i for i, line in enumerate(lines)
                 if line.endswith("type = %s {" % header))
    members = []
    nested = []  # (offset, size, members inside) of each open struct or union
    for line in lines[start + 1:]:
        close = re.match(r"\s*\} (\w+);", line)
        entry = re.match(r"/\*\s+(?:(\d+)(?::\s*(\d+))?\s+\|\s+)?(\d+) \*/\s+(.*)$",
                         line)
        inside = nested[-1][2] if nested else members
        if close:
            offset, size, found = nested.pop()
            name = close.group(1)
            (nested[-1][2] if nested else members).extend(
                [(name, offset, None, size)] +
                [("%s.%s" % (name, n), o, b, z) for n, o, b, z in found])
        elif entry:
            offset, bit, size, declaration = entry.groups()
            offset = int(offset) if offset is not None else nested[-1][0]
            if declaration.endswith("{"):
                nested.append((offset, int(size), []))
            else:
                name = re.search(r"(\w+)(?:\[\d+\])*(?: : \d+)?;$",
                                 declaration).group(1)
                inside.append((name, offset, None if bit is None else int(bit),
                               int(size)))
        elif line.strip() == "}" and not nested:
            break
    return members


class GdbTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out, status = batch(
            "break stop_here", "run", "up",
            "ptype /o struct sample", "ptype /o struct point",
            "x/40xb &obj", "x/64xb buf")
        assert status == 0, out
        cls.bytes = {}
        for name in ("obj", "buf"):
            cls.bytes[name] = bytes(
                int(b, 16) for line in out.splitlines()
                if re.match(r"0x[0-9a-f]+ <%s(\+\d+)?>:" % name, line)
                for b in line.split(":", 1)[1].split())
        cls.ptype = out
        env = "SCRIBYTE_LIBRARY=%s" % shlex.quote(os.environ["SCRIBYTE_LIBRARY"])
        cls.terminal = Terminal(
            "env %s %s -q -nx -ex 'set pagination off' -ex 'set confirm off' %s"
            % (env, shlex.quote(GDB), shlex.quote(PROGRAM)))
        cls.terminal.wait_for("(gdb)")
        cls.terminal.type("source " + SCRIPT)
        cls.terminal.type("break stop_here")
        cls.terminal.wait_for("Breakpoint 1 at")
        cls.before_run = cls.terminal.run("scribyte obj")
        # Nothing more is typed while the program runs: it owns the terminal.
        cls.terminal.type("run")
        cls.terminal.wait_for("Breakpoint 1, stop_here ()")
        cls.terminal.run("up")

    @classmethod
    def tearDownClass(cls):
        cls.terminal.close()

    @classmethod
    def bytes_of(cls, name):
        if not hasattr(cls, "bytes"):
            out, status = batch("break stop_here", "run", "x/40xb &obj")
            assert status == 0, out
            cls.bytes = {"obj": bytes(
                int(b, 16) for line in out.splitlines()
                if re.match(r"0x[0-9a-f]+ <obj(\+\d+)?>:", line)
                for b in line.split(":", 1)[1].split())}
        return cls.bytes[name]

    def test_no_process_before_the_program_runs(self):
        self.assertEqual([text(r) for r in self.before_run],
                         ["scribyte: no process (start the program, attach "
                          "to one or load a core file)"])

    def test_object_fields_in_colour(self):
        rows = self.terminal.run("scribyte obj")
        texts = [text(r) for r in rows]
        self.assertRegex(texts[0], r"^obj: struct sample, 40 bytes at 0x[0-9a-f]+$")
        data = self.bytes["obj"]
        self.assertEqual(len(data), 40)
        dump = rows[1:4]
        self.assertEqual([text(r) for r in dump], expected_rows(data, 16))
        self.assertEqual(texts[4].split(), ["field", "type", "offset", "size"])
        legend, order = read_legend(rows[5:])

        # Names and offsets as ptype /o gives them; the array of structs
        # once, as path[i], under a line of its own.
        expected = {name: (offset, bit, size) for name, offset, bit, size
                    in ptype_members(self.ptype, "struct sample")}
        for name, offset, bit, size in ptype_members(self.ptype, "struct point"):
            expected["path[i].%s" % name] = (expected["path"][0] + offset,
                                             None, size)
        path = expected.pop("path")
        del expected["origin"], expected["w"]
        names = [n for n in order if not n.startswith("(padding)")]
        self.assertEqual(sorted(names), sorted(list(expected) + ["path[i]"]))
        self.assertEqual(legend["path[i]"], (None, "struct point [2]",
                                             str(path[0]), "8",
                                             "2 elements of 4 bytes"))
        self.assertLess(order.index("path[i]"), order.index("path[i].x"))
        for name, (offset, bit, size) in expected.items():
            self.assertEqual(legend[name][2], str(offset) if bit is None
                             else "%d:%d" % (offset, bit), name)
        self.assertEqual(legend["tag"][1:], ("char", "0", "1", ""))
        self.assertEqual(legend["ready"][1:], ("unsigned int : 1", "12:0", "1 bit", ""))
        self.assertEqual(legend["level"][1:], ("unsigned int : 5", "12:1", "5 bits",
                                               "(drawn over)"))
        self.assertEqual(legend["w.u"][1:], ("uint32_t", "16", "4", "(partly drawn over)"))
        self.assertEqual(legend["w.b"][1:], ("unsigned char [2]", "16", "2", ""))
        self.assertEqual(legend["w.low"][1:], ("uint16_t", "16", "2", "(drawn over)"))
        self.assertEqual(legend["w.f"][4], "(drawn over)")

        # Padding: where ptype /o shows holes, and after the bit-fields.
        holes = sorted((int(n.split("@")[1]), int(legend[n][3]))
                       for n in order if n.startswith("(padding)"))
        self.assertEqual(holes, [(1, 3), (13, 3), (28, 4)])
        self.assertEqual([size for _, size in holes], [
            int(size) for size in re.findall(r"XXX\s+(\d+)-byte hole", self.ptype)])

        # Each byte shows the colour of the field drawn there: in the union
        # the smaller member over the larger, of two the same size the
        # first, so w.b over w.u, whose last two bytes show; of the two
        # bit-fields in byte 12 the first.
        owner = ["tag"] + ["(padding)@1"] * 3 + ["count"] * 4 + \
            ["origin.x"] * 2 + ["origin.y"] * 2 + ["ready"] + \
            ["(padding)@13"] * 3 + ["w.b"] * 2 + ["w.u"] * 2 + \
            ["path[i].x"] * 2 + ["path[i].y"] * 2 + \
            ["path[i].x"] * 2 + ["path[i].y"] * 2 + \
            ["(padding)@28"] * 4 + ["weight"] * 8
        seen = colours_of(dump, 40, 16)
        for at in range(40):
            self.assertEqual(seen[at], legend[owner[at]][0], "byte %d" % at)
        # Neighbours differ, and so do the fields drawn over each other.
        for at in range(1, 40):
            if owner[at] != owner[at - 1] and "(padding)" not in owner[at] + \
                    owner[at - 1]:
                self.assertNotEqual(seen[at], seen[at - 1], at)
        union = [legend[n][0] for n in ("w.u", "w.b", "w.low", "w.f")]
        self.assertEqual(len(set(union)), 4, union)
        self.assertNotEqual(legend["ready"][0], legend["level"][0])
        for name in order:
            if name.startswith("(padding)"):
                self.assertEqual(legend[name][0], GREY)
            elif legend[name][0] is not None:
                self.assertNotIn(legend[name][0], (GREY, RED, (0, False, False),
                                                   (0, True, False)), name)
                self.assertFalse(legend[name][0][2], "dim is for padding")
        self.assertEqual(colour(dump[0][0][1]), RED)  # the frame stays red

    def test_crowded_union(self):
        # Nine one-byte members over byte 0, then `next` and `after`: the
        # first member shows, and it, `next` and `after` differ, as do all
        # nine members.
        rows = self.terminal.run("scribyte crowd")
        legend, order = read_legend(rows[3:])
        self.assertEqual(order, ["u.%s" % c for c in "abcdefghi"] +
                         ["next", "after"])
        self.assertEqual([legend["u.%s" % c][4] for c in "abcdefghi"],
                         [""] + ["(drawn over)"] * 8)
        members = [legend["u.%s" % c][0] for c in "abcdefghi"]
        self.assertEqual(len(set(members)), 9, members)
        seen = colours_of(rows[1:2], 4, 16)
        self.assertEqual(seen, [legend["u.a"][0], legend["next"][0],
                                legend["after"][0], legend["after"][0]])
        self.assertNotEqual(seen[0], seen[1])
        self.assertNotEqual(seen[1], seen[2])

    def test_array_of_structs(self):
        # 4,096 structs of three fields and a hole: every element in the
        # same colours, the last field and the next element's first apart,
        # and a legend of one element.
        rows = self.terminal.run("scribyte -w 16 items[0]@8")
        self.assertRegex(text(rows[0]), r"^items\[0\]@8: struct item \[8\], "
                         r"128 bytes at 0x[0-9a-f]+$")
        legend, order = read_legend(rows[10:])
        self.assertEqual(order, ["[i]", "[i].id", "[i].kind", "(padding)@6",
                                 "[i].value"])
        self.assertEqual(legend["[i]"][1:], ("struct item [8]", "0", "128",
                                             "8 elements of 16 bytes"))
        self.assertEqual(legend["[i].value"][1:], ("uint64_t", "8", "8", ""))
        seen = colours_of(rows[1:9], 128, 16)
        element = [legend[n][0] for n in ["[i].id"] * 4 + ["[i].kind"] * 2 +
                   ["(padding)@6"] * 2 + ["[i].value"] * 8]
        self.assertEqual(seen, element * 8)
        # id touches kind, and the next element's id touches value.
        self.assertNotEqual(legend["[i].id"][0], legend["[i].kind"][0])
        self.assertNotEqual(legend["[i].id"][0], legend["[i].value"][0])

        out, status = batch("break stop_here", "run", "scribyte items")
        self.assertEqual(status, 0, out)
        lines = out[out.index("items: "):].splitlines()
        self.assertRegex(lines[0], r"^items: struct item \[4096\], 65536 bytes "
                         r"at 0x[0-9a-f]+$")
        self.assertEqual(len(lines), 1 + 4096 + 6)
        self.assertEqual(lines[4096], expected_row_text(
            bytes([0xFF, 0x0F, 0, 0, 0, 0, 0, 0]) +
            (4095 * 1000003).to_bytes(8, "little"), 65520, 16))
        self.assertEqual(lines[1 + 4096].split(), ["field", "type", "offset", "size"])

    def test_plain_memory(self):
        data = self.bytes["buf"]
        address = int(re.search(r"0x([0-9a-f]+) <buf>:", self.ptype).group(1), 16)
        for command, width in (("scribyte &buf 64", 16), ("scribyte buf 64", 16),
                               ("scribyte -w 8 buf sizeof(buf)", 8)):
            with self.subTest(command):
                rows = self.terminal.run(command)
                self.assertEqual([text(r) for r in rows],
                                 expected_rows(data, width, address))
                shift = len("%x" % address) - 8
                self.assertEqual(set(colours_of(rows, 64, width, shift)),
                                 {DEFAULT})

    def test_faults_refused_as_gdb_errors(self):
        for command, message in (
                ("scribyte obj.ready",
                 "scribyte: EXPR obj.ready is a bit-field, which has no bytes "
                 "of its own: dump its struct (scribyte obj)"),
                ("scribyte (&obj)->level",
                 "scribyte: EXPR (&obj)->level is a bit-field, which has no "
                 "bytes of its own: dump its struct (scribyte *(&obj))"),
                ("scribyte &obj 1.5",
                 "scribyte: LENGTH 1.5 is not a whole number (it is a double)"),
                ("scribyte -w 2.5 obj",
                 "scribyte: -w 2.5 is not a whole number (it is a double)")):
            with self.subTest(command):
                self.assertEqual([text(r) for r in self.terminal.run(command)],
                                 [message])

    def test_errors_on_the_screen(self):
        for command, message in (
                ("scribyte 1+2",
                 "scribyte: EXPR 1+2 has no address: it is not an object in memory"),
                ("scribyte $pc",
                 "scribyte: EXPR $pc has no address: it is not an object in memory"),
                ("scribyte 0 16", "scribyte: cannot read 16 bytes at 0x0"),
                ('scribyte "(char *)-4096" 8',
                 "scribyte: cannot read 8 bytes at 0xfffffffffffff000"),
                ("scribyte buf 3000000000",
                 "scribyte: LENGTH of 3000000000 bytes is too large: one dump "
                 "shows at most 2147483647"),
                ("scribyte buf 100000",
                 "scribyte: LENGTH of 100000 bytes is too large: more than "
                 "max-value-size (65536); `set max-value-size` allows more"),
                ("scribyte buf -1", "scribyte: LENGTH -1 is negative"),
                ("scribyte nosuch",
                 "scribyte: EXPR nosuch: No symbol \"nosuch\" in current context."),
                ("scribyte obj 4", "scribyte: ADDRESS obj is a struct sample, "
                 "not an address"),
                ("scribyte -w 0 obj",
                 "scribyte: -w 0: the bytes a row must be from 1 to 2147483647"),
                ("scribyte", "scribyte: expected EXPR or ADDRESS LENGTH "
                 "(quote an expression that holds blanks)")):
            with self.subTest(command):
                rows = self.terminal.run(command)
                self.assertEqual([text(r) for r in rows], [message])

    def test_colour_setting_on_the_terminal(self):
        # never: the same rows without one attribute, on a terminal where
        # auto colours them; auto again: the colours as before.
        coloured = self.terminal.run("scribyte obj")
        self.assertIn(RED, {colour(a) for _, a in coloured[1]})
        try:
            self.assertEqual([text(r) for r in self.terminal.run(
                "show scribyte color")], ['Colour in the scribyte command is '
                '"auto": as gdb styles its own output (set style enabled, on '
                'a terminal, not under MI).'])
            self.terminal.run("set scribyte color never")
            self.assertEqual([text(r) for r in self.terminal.run(
                "show scribyte color")], ['Colour in the scribyte command is '
                '"never": on no console.'])
            # A word that names no setting is an error, and changes nothing.
            for command, message in (
                    ("set scribyte colour always", 'Undefined set scribyte '
                     'command: "colour always".  Try "help set scribyte".'),
                    ("show scribyte colour", 'Undefined show scribyte command: '
                     '"colour".  Try "help show scribyte".'),
                    ("set scribyte color sometimes",
                     'Undefined item: "sometimes".')):
                with self.subTest(command):
                    self.assertEqual([text(r) for r in self.terminal.run(
                        command)], [message])
            self.assertEqual([text(r) for r in self.terminal.run(
                "show scribyte")], ['Colour in the scribyte command is '
                '"never": on no console.'])
            plain = self.terminal.run("scribyte obj")
            self.assertEqual([text(r) for r in plain],
                             [text(r) for r in coloured])
            self.assertEqual({a for row in plain for _, a in row},
                             {(None, False, False, False)})
        finally:
            self.terminal.run("set scribyte color auto")
        self.assertEqual(self.terminal.run("scribyte obj"), coloured)

    def test_max_value_size_is_the_limit(self):
        try:
            self.terminal.run("set max-value-size 32")
            self.assertEqual([text(r) for r in self.terminal.run("scribyte buf 64")],
                             ["scribyte: LENGTH of 64 bytes is too large: more than "
                              "max-value-size (32); `set max-value-size` allows more"])
            self.terminal.run("set max-value-size unlimited")
            self.assertEqual(len(self.terminal.run("scribyte buf 64")), 4)
        finally:
            self.terminal.run("set max-value-size 65536")

    def test_errors_are_gdb_errors(self):
        # gdb -batch exits with 1 when its last command failed; a Python
        # traceback would show as "Python Exception".
        for command in ("scribyte obj", "scribyte 1+2", "scribyte 0 16",
                        "scribyte buf 3000000000", "scribyte obj.ready",
                        "scribyte &obj 1.5"):
            with self.subTest(command):
                starting = [] if command == "scribyte obj" else ["start"]
                out, status = batch(*(starting + [command]))
                self.assertEqual(status, 1, out)
                self.assertIn("\nscribyte: ", "\n" + out)
                self.assertNotIn("Python", out)

    def test_from_an_install_prefix(self):
        prefix = os.environ.get("SCRIBYTE_PREFIX")
        if not prefix:
            self.skipTest("this build has no install rules")
        # The installed package and library, found from the installed
        # script, also through a symbolic link in a folder of its own (as
        # /etc/gdb/gdbinit.d/ is used).
        env = {k: v for k, v in os.environ.items()
               if k not in ("SCRIBYTE_LIBRARY", "SCRIBYTE_DRAW_LIBRARY",
                            "PYTHONPATH", "LD_LIBRARY_PATH")}
        script = os.path.join(prefix, "share", "scribyte", "gdb", "scribyte.py")
        links = tempfile.mkdtemp(prefix="scribyte-gdbinit-")
        self.addCleanup(shutil.rmtree, links)
        link = os.path.join(links, "scribyte.py")
        os.symlink(script, link)
        for where in (script, link):
            with self.subTest(where):
                out, status = batch("start", "scribyte obj.count",
                                    script=where, env=env)
                self.assertEqual(status, 0, out)
                self.assertIn("obj.count: int, 4 bytes at 0x", out)
                self.assertIn("\n0x00000000: 00 00 00 00 ", out)  # before main set it


def mi_records(output):
    """gdb/MI output as (kind, payload) records: "~" console text decoded
    from its C string, the others as they are; a line that is no record
    is kept as ("?", line)."""
    records = []
    for line in output.splitlines():
        if line == "(gdb) ":
            continue
        if line[:1] in "~@&" and line[1:2] == '"':
            records.append((line[0], c_string(line[1:])))
        elif line[:1] in "^*=+" or (line[:1].isdigit() and "^" in line):
            records.append((line[0], line[1:]))
        else:
            records.append(("?", line))
    return records


def c_string(quoted):
    assert quoted[0] == '"' and quoted[-1] == '"', quoted
    out = bytearray()
    body = quoted[1:-1]
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            n = body[i + 1]
            if n in "01234567":
                digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
                out.append(int(digits, 8))
                i += 1 + len(digits)
                continue
            out += {"n": b"\n", "t": b"\t", "e": b"\x1b", "r": b"\r",
                    '"': b'"', "\\": b"\\"}.get(n, n.encode())
            i += 2
        else:
            out += c.encode()
            i += 1
    return out.decode("utf-8")


class MachineInterfaceTest(unittest.TestCase):
    """Under MI every row is console stream output: no byte reaches the
    front end outside a record, and no colour."""

    def run_mi(self, *commands):
        script = ["-gdb-set style enabled off", "-break-insert stop_here",
                  "-exec-run"] + list(commands) + ["-gdb-exit"]
        script.insert(0, '-interpreter-exec console "source %s"' % SCRIPT)
        done = subprocess.run([GDB, "-q", "-nx", "--interpreter=mi", PROGRAM],
                              input="\n".join(script) + "\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True, timeout=60)
        return mi_records(done.stdout)

    def test_rows_as_console_records(self):
        records = self.run_mi('-interpreter-exec console "scribyte obj"',
                              '-interpreter-exec console "scribyte &buf 64"',
                              '-interpreter-exec console "scribyte obj.ready"')
        self.assertEqual([r for r in records if r[0] == "?"], [])
        # The records after the stop: the three commands', in order.
        stopped = max(i for i, r in enumerate(records) if r[0] == "*" and
                      r[1].startswith("stopped"))
        results = [i for i, r in enumerate(records) if r[0] == "^"]
        results = [i for i in results if i > stopped]
        self.assertEqual(len(results), 4)  # and -gdb-exit's ^exit
        first = "".join(r[1] for r in records[stopped + 1:results[0]]
                        if r[0] == "~")
        self.assertEqual(records[results[0]], ("^", "done"))
        self.assertNotIn("\x1b", first)
        lines = first.splitlines()
        self.assertRegex(lines[0], r"^obj: struct sample, 40 bytes at 0x")
        self.assertEqual(lines[1].split(":")[0], "0x00000000")
        self.assertEqual(lines[4].split(), ["field", "type", "offset", "size"])
        self.assertIn("path[i].x", first)
        second = "".join(r[1] for r in records[results[0] + 1:results[1]]
                         if r[0] == "~")
        self.assertEqual(records[results[1]], ("^", "done"))
        self.assertEqual(len(second.splitlines()), 4)  # 16 a row: no limit
        self.assertRegex(second, r"^0x[0-9A-F]{12}: 00 05 0A 0F")
        self.assertEqual(records[results[2]][0], "^")
        self.assertRegex(records[results[2]][1],
                         r'^error,msg="scribyte: EXPR obj.ready is a bit-field')


class ColourUnderMachineInterfaceTest(unittest.TestCase):
    """set scribyte color always under MI (as an IDE's debug console asks
    for it): the rows' escape sequences travel inside the console records,
    byte for byte as the draw library makes them; auto stays without."""

    def test_always_record_by_record(self):
        sys.path.insert(0, os.path.join(os.environ["SCRIBYTE_SOURCE"], "python"))
        import scribyte
        commands = ["-gdb-set style enabled on",
                    '-interpreter-exec console "scribyte -w 8 buf 16"',
                    "-gdb-show scribyte color",
                    "-gdb-set scribyte color always",
                    "-gdb-show scribyte color",
                    '-interpreter-exec console "scribyte -w 8 buf 16"',
                    '-interpreter-exec console "scribyte -w 8 obj.origin"',
                    '-interpreter-exec console "set scribyte color never"',
                    '-interpreter-exec console "show scribyte color"']
        script = ['-interpreter-exec console "source %s"' % SCRIPT,
                  "-break-insert stop_here", "-exec-run"] + commands + \
            ["-gdb-exit"]
        done = subprocess.run([GDB, "-q", "-nx", "--interpreter=mi", PROGRAM],
                              input=("\n".join(script) + "\n").encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
        self.assertNotIn(b"\x1b", done.stdout)  # escaped in the C strings
        records = mi_records(done.stdout.decode("utf-8"))
        self.assertEqual([r for r in records if r[0] == "?"], [])
        stopped = max(i for i, r in enumerate(records) if r[0] == "*" and
                      r[1].startswith("stopped"))
        # Each command's records up to its result record, in order.
        answers = []
        exit = max(i for i, r in enumerate(records) if r == ("^", "exit"))
        for record in records[stopped + 1:exit + 1]:
            if not answers or answers[-1][1] is not None:
                answers.append(([], None))
            if record[0] == "^":
                answers[-1] = (answers[-1][0], record[1])
            else:
                answers[-1][0].append(record)
        self.assertEqual(len(answers), len(commands) + 1)  # and ^exit
        self.assertEqual([answer for _, answer in answers],
                         ["done", "done", 'done,value="auto"', "done",
                          'done,value="always"', "done", "done", "done",
                          "done", "exit"])
        address = int(re.match(r"0x([0-9A-F]+):",
                               answers[1][0][0][1]).group(1), 16)
        data = bytes(i * 5 for i in range(16))
        self.assertEqual(answers[1][0], [("~", scribyte.render(
            data, 8, (), form="lines", color=False,
            offset=address).decode("ascii"))])
        self.assertEqual(answers[5][0], [("~", scribyte.render(
            data, 8, (), form="lines", color=True,
            offset=address).decode("ascii"))])
        green, yellow = "\x1b[32m", "\x1b[33m"
        header = answers[6][0][0][1].split("\n", 1)[0] + "\n"
        self.assertRegex(header, r"^obj.origin: struct point, 4 bytes at 0x")
        self.assertEqual(answers[6][0], [("~", header + scribyte.render(
            bytes([0x22, 0x11, 0xFE, 0xFF]), 8, [(0, green), (2, yellow)],
            form="lines", color=True).decode("ascii") +
            "   field  type   offset     size\n"
            "%s\x1b[7m  \x1b[0m x      short       0        2\n"
            "%s\x1b[7m  \x1b[0m y      short       2        2\n"
            % (green, yellow))])
        # A console `set` is announced to the front end, as gdb's own are.
        self.assertEqual(answers[7][0], [("=", 'cmd-param-changed,param='
                                          '"scribyte color",value="never"')])
        self.assertEqual(answers[8][0], [("~", 'Colour in the scribyte command '
                                          'is "never": on no console.\n')])


class LoggingTest(unittest.TestCase):
    def test_rows_in_the_log_file(self):
        folder = tempfile.mkdtemp(prefix="scribyte-gdb-log-")
        try:
            log = os.path.join(folder, "gdb.txt")
            out, status = batch("break stop_here", "run",
                                "set logging file " + log,
                                "set logging redirect on",
                                "set logging enabled on",
                                "scribyte -w 8 buf 16",
                                "set logging enabled off")
            self.assertEqual(status, 0, out)
            with open(log) as written:
                rows = written.read().splitlines()
            self.assertEqual(len(rows), 2, rows)
            self.assertRegex(rows[0], r"^0x[0-9A-F]+: 00 05 0A 0F 14 19 1E 23 \| "
                             r"\.\.\.\.\.\.\.# \|$")
            self.assertNotIn(rows[0], out)  # redirected: not on the screen
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class ConsolesTest(unittest.TestCase):
    """gdb's own consoles on a real terminal: the pager, the TUI and a
    narrow terminal."""

    def start(self, width=WIDTH, height=HEIGHT, *options):
        env = "SCRIBYTE_LIBRARY=%s" % shlex.quote(os.environ["SCRIBYTE_LIBRARY"])
        terminal = Terminal("env %s %s -q -nx -ex 'set confirm off' %s -ex "
                            "'source %s' -ex 'break stop_here' -ex run %s"
                            % (env, shlex.quote(GDB), " ".join(options),
                               shlex.quote(SCRIPT), shlex.quote(PROGRAM)),
                            width, height)
        self.addCleanup(terminal.close)
        terminal.wait_for("Breakpoint 1, stop_here ()")
        return terminal

    def test_sixty_columns(self):
        # 8 bytes a row fit 60 columns, 16 do not; -w overrides.
        terminal = self.start(60, 40, "-ex 'set pagination off'")
        rows = terminal.run("scribyte obj")
        self.assertEqual([text(r) for r in rows[1:6]], expected_rows(
            GdbTest.bytes_of("obj"), 8))
        self.assertTrue(all(len(text(r)) <= 60 for r in rows[1:6]))
        rows = terminal.run("scribyte buf 16")
        self.assertEqual(len(rows), 2)  # 12-digit addresses: 8 still fit
        self.assertTrue(all(len(text(r)) <= 60 for r in rows))

    def test_pager(self):
        # 4,096 rows through gdb's pager: it stops after a screen, goes on
        # a screen at a time, and q ends the command quietly.
        terminal = self.start(120, 20)
        terminal.type("scribyte -w 16 items")
        screen = terminal.wait_for("--Type <RET> for more")
        rows = [line for line in screen.splitlines()
                if re.match(r"0x[0-9A-F]{8}: ", line)]
        self.assertGreater(len(rows), 10)
        self.assertEqual(rows[0].split("|")[0].rstrip(),
                         "0x00000000: 00 00 00 00 00 00 00 00 00 00 00 00 "
                         "00 00 00 00")
        terminal.tmux("send-keys", "Enter")
        terminal.wait_until(lambda s: s.count("--Type <RET> for more") >= 1 and
                            "0x%08X:" % (16 * len(rows)) in s, "the next row")
        terminal.type("q")
        screen = terminal.wait_until(lambda s: s.rstrip().endswith("(gdb)"),
                                     "the prompt after q")
        self.assertIn("Quit", screen)
        self.assertNotIn("Python", screen)
        self.assertNotIn("Traceback", screen)

    def test_tui(self):
        # In the TUI the command window shows the rows in colour, row by
        # row, under the source window.
        terminal = self.start(120, 50, "-ex 'set pagination off'", "-ex 'tui enable'")
        terminal.type("scribyte -w 8 obj.origin")
        screen = terminal.wait_until(
            lambda s: re.search(r"(?m)^ +y +short", s), "the legend")
        found = [i for i, line in enumerate(screen.splitlines())
                 if line.startswith("0x00000000: 22 11 FE FF")]
        self.assertEqual(len(found), 1, screen)
        row = terminal.screen()[found[0]]
        self.assertEqual(text(row), expected_row_text(
            bytes([0x22, 0x11, 0xFE, 0xFF]), 0, 8))
        self.assertEqual(colour(row[0][1]), RED)
        self.assertNotEqual(colour(row[12][1]), colour(row[18][1]))


class ClassesTest(unittest.TestCase):
    """C++: a diamond's shared virtual base is listed once; an object no
    constructor ran on is an error, not a traceback."""

    def setUp(self):
        if not CLASSES:
            self.skipTest("no C++ test program")

    def test_shared_virtual_base_once(self):
        out, status = batch("break stop_here", "run", "scribyte diamond",
                            program=CLASSES)
        self.assertEqual(status, 0, out)
        legend = out[out.index("   field"):]
        names = [line.split()[0] for line in legend.splitlines()[1:]]
        self.assertEqual(names, ["Left::_vptr.Left", "Left::left", "(padding)",
                                 "Right::_vptr.Right", "Right::right",
                                 "(padding)", "own", "Left::Root::root",
                                 "(padding)"])

    def test_unconstructed_object(self):
        out, status = batch("break stop_here", "run", 'scribyte "*(Diamond *)raw"',
                            program=CLASSES)
        self.assertEqual(status, 1, out)
        self.assertRegex(out, r"\nscribyte: .*(virtual base Root|cannot read)")
        self.assertNotIn("Python", out)


if __name__ == "__main__":
    unittest.main()
