"""The gdb command in a real gdb, on a real terminal (tmux), on layout.c.

Run by CTest with GDB, TMUX, SCRIBYTE_PROGRAM (layout.c built with -g),
SCRIBYTE_SOURCE (the source tree), SCRIBYTE_LIBRARY and SCRIBYTE_PREFIX
(a fresh install prefix) in the environment.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

GDB = os.environ.get("GDB", "gdb")
TMUX = os.environ.get("TMUX_PROGRAM", "tmux")
PROGRAM = os.environ["SCRIBYTE_PROGRAM"]
SCRIPT = os.path.join(os.environ["SCRIBYTE_SOURCE"], "gdb", "scribyte.py")
WIDTH, HEIGHT = 120, 60

# The attributes a cell shows: (foreground, bold, dim).
GREY = (7, False, True)
DEFAULT = (4, True, False)  # the library's bold blue
RED = (1, False, False)


def batch(*commands, script=SCRIPT, env=None):
    """gdb -batch on the program: its output and exit status."""
    arguments = [GDB, "-q", "-nx", "-batch", "-ex", "set style enabled off",
                 "-ex", "source " + script]
    for command in commands:
        arguments += ["-ex", command]
    done = subprocess.run(arguments + [PROGRAM], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, timeout=60)
    return done.stdout, done.returncode


class Terminal:
    """A tmux pane: type into it, read back its cells with attributes."""

    def __init__(self, command):
        self.folder = tempfile.mkdtemp(prefix="scribyte-gdb-")
        self.socket = os.path.join(self.folder, "tmux")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(WIDTH),
                  "-y", str(HEIGHT), command)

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

    def run(self, command):
        """Clears the screen, runs a gdb command and returns the rows it
        left above the next prompt, as lists of (character, attributes).
        Nothing is typed ahead: the terminal would echo it among the
        command's output."""
        def lines(screen):
            return [line.rstrip() for line in screen.split("\n") if line.strip()]
        self.tmux("send-keys", "C-l")
        self.wait_until(lambda screen: lines(screen) == ["(gdb)"],
                        "a cleared screen")
        self.type(command)
        self.wait_until(lambda screen: len(lines(screen)) > 1 and
                        lines(screen)[-1] == "(gdb)", "the prompt after "
                        + command)
        rows = [cells(line) for line in
                self.tmux("capture-pane", "-p", "-e").split("\n")]
        texts = [text(row) for row in rows]
        start = next(i for i, line in enumerate(texts)
                     if line.startswith("(gdb) " + command))
        end = max(i for i, line in enumerate(texts) if line == "(gdb)")
        return rows[start + 1:end]


def cells(line):
    """A captured line as (character, (foreground, bold, dim, reverse))."""
    state = dict(fg=None, bold=False, dim=False, reverse=False)
    out = []
    for piece in re.split(r"(\x1b\[[0-9;:]*m)", line):
        if piece.startswith("\x1b["):
            sgr(state, piece[2:-1])
        else:
            out += [(c, (state["fg"], state["bold"], state["dim"],
                         state["reverse"])) for c in piece]
    return out


def sgr(state, parameters):
    values = [int(v) if v else 0 for v in re.split("[;:]", parameters)]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            state.update(fg=None, bold=False, dim=False, reverse=False)
        elif v == 1:
            state["bold"] = True
        elif v == 2:
            state["dim"] = True
        elif v == 22:
            state["bold"] = state["dim"] = False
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
    line = [" "] * (4 * width + 16)
    def put(column, s):
        line[column:column + len(s)] = s
    put(0, "0x%08X:" % offset)
    put(3 * width + 11, " | ")
    put(4 * width + 14, " |")
    for k, byte in enumerate(data):
        put(12 + 3 * k, "%02X " % byte)
        put(3 * width + 14 + k, chr(byte) if 0x20 <= byte <= 0x7E else ".")
    return "".join(line).rstrip()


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
        for r, row in enumerate(dump):
            self.assertEqual(text(row), expected_row_text(
                data[16 * r:16 * r + 16], 16 * r, 16))

        # The legend: every field with its colour sample, type, offset, size.
        self.assertEqual(texts[4].split(), ["field", "type", "offset", "size"])
        legend = {}
        order = []
        hidden = []
        for row in rows[5:]:
            sample = row[:2]
            self.assertEqual(sample[0][1], sample[1][1])
            self.assertTrue(sample[0][1][3], "the sample is a reversed block")
            match = re.match(r"^\s*(\S+)\s+(.*?)\s+(\d+(?::\d+)?)\s+"
                             r"(\d+(?: bits?)?)(\s+\(drawn over\))?$",
                             text(row)[2:])
            self.assertIsNotNone(match, text(row))
            name, type_name, offset, size, over = match.groups()
            if over:
                hidden.append(name)
            if name == "(padding)":
                name = "(padding)@" + offset
            legend[name] = (colour(sample[0][1]), type_name, offset, size)
            order.append(name)

        # Names and offsets as ptype /o gives them.
        expected = {name: (offset, bit, size) for name, offset, bit, size
                    in ptype_members(self.ptype, "struct sample")}
        for index in range(2):
            for name, offset, bit, size in ptype_members(self.ptype,
                                                         "struct point"):
                expected["path[%d].%s" % (index, name)] = (
                    expected["path"][0] + 4 * index + offset, None, size)
        del expected["path"], expected["origin"], expected["w"]
        names = [n for n in order if not n.startswith("(padding)")]
        self.assertEqual(sorted(names), sorted(expected))
        for name, (offset, bit, size) in expected.items():
            shown = legend[name][2]
            self.assertEqual(shown, str(offset) if bit is None
                             else "%d:%d" % (offset, bit), name)
        self.assertEqual(legend["tag"][1:], ("char", "0", "1"))
        self.assertEqual(legend["level"][1:], ("unsigned int : 5", "12:1", "5 bits"))
        self.assertEqual(legend["w.b"][1:], ("unsigned char [2]", "16", "2"))
        self.assertEqual(legend["w.low"][1:], ("uint16_t", "16", "2"))

        # Padding: where ptype /o shows holes, and after the bit-fields.
        holes = sorted((int(n.split("@")[1]), int(legend[n][3]))
                       for n in order if n.startswith("(padding)"))
        self.assertEqual(holes, [(1, 3), (13, 3), (28, 4)])
        self.assertEqual([size for _, size in holes], [
            int(size) for size in re.findall(r"XXX\s+(\d+)-byte hole", self.ptype)])
        for name in order:
            if name.startswith("(padding)"):
                self.assertEqual(legend[name][0], GREY)

        # Each byte shows its field's colour, hex pair and character alike;
        # neighbouring fields differ.
        # In the union the smaller member is drawn over the larger, and of
        # two the same size the first: b over u, w.low and w.f hidden.
        owner = {}
        for name in sorted(expected, key=lambda name: name == "w.u"):
            offset, _, size = expected[name]
            if name in ("w.low", "w.f", "level"):
                continue  # level shares its byte, and its colour, with ready
            width = 1 if name == "ready" else size
            for at in range(offset, offset + width):
                if name != "w.u":
                    self.assertNotIn(at, owner)
                owner.setdefault(at, name)
        for start, size in holes:
            for at in range(start, start + size):
                owner[at] = "(padding)@%d" % start
        self.assertEqual(sorted(owner), list(range(40)))
        self.assertEqual(legend["ready"][0], legend["level"][0])
        self.assertEqual(hidden, ["w.low", "w.f"])
        for at in range(40):
            row = dump[at // 16]
            k = at % 16
            want = legend[owner[at]][0]
            for column in (12 + 3 * k, 13 + 3 * k, 62 + k):
                self.assertEqual(colour(row[column][1]), want,
                                 "byte %d (%s), column %d" % (at, owner[at], column))
            if at and owner[at] != owner[at - 1]:
                self.assertNotEqual(legend[owner[at]][0],
                                    legend[owner[at - 1]][0], at)
        self.assertEqual(colour(dump[0][0][1]), RED)  # the frame stays red

    def test_plain_memory(self):
        data = self.bytes["buf"]
        for command, width in (("scribyte &buf 64", 16), ("scribyte buf 64", 16),
                               ("scribyte -w 8 buf sizeof(buf)", 8)):
            with self.subTest(command):
                rows = self.terminal.run(command)
                self.assertEqual([text(r) for r in rows], [
                    expected_row_text(data[o:o + width], o, width)
                    for o in range(0, 64, width)])
                for row in rows:
                    for k in range(width):
                        self.assertEqual(colour(row[12 + 3 * k][1]), DEFAULT)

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
                        "scribyte buf 3000000000"):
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
        env = {k: v for k, v in os.environ.items()
               if k not in ("SCRIBYTE_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
        out, status = batch("start", "scribyte obj.count",
                            script=os.path.join(prefix, "share", "scribyte",
                                                "gdb", "scribyte.py"),
                            env=env)
        self.assertEqual(status, 0, out)
        self.assertIn("obj.count: int, 4 bytes at 0x", out)
        self.assertIn("\x1b[0;31m0x00000000:", out)


if __name__ == "__main__":
    unittest.main()
