"""The scribyte Python module against the forms' models.

Run by CTest with SCRIBYTE_DRAW_LIBRARY (the built draw library),
SCRIBYTE_REFERENCE (the plain model of the moves form behind a command
line), SCRIBYTE_LINES_REFERENCE (the draw library's lines written into a
stream, behind a command line) and, for the loading tests, SCRIBYTE_PREFIX
(a fresh install prefix) in the environment.
"""

import array
import io
import mmap
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import threading
import unittest

import scribyte

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "bench"))
import python_lines  # noqa: E402  the benchmark's plain-Python loop

REVERSE = "\033[7m"
GREEN = "\033[32m"


def reference(data, width, runs):
    """The plain model's bytes for the call the runs spell: mark is the
    first run's offset, each pair an attribute and the next run's offset,
    and the last pair's offset -1."""
    arguments = [str(width), bytes(data).hex()]
    if runs:
        arguments.append(str(runs[0][0]))
        for (_, attr), following in zip(runs, list(runs[1:]) + [(-1, None)]):
            if isinstance(attr, str):
                attr = attr.encode("utf-8")
            arguments += [attr.hex(), str(following[0])]
    else:
        arguments.append("-1")
    return subprocess.run([os.environ["SCRIBYTE_REFERENCE"]] + arguments,
                          stdout=subprocess.PIPE, check=True).stdout


def lines_reference(data, width, runs=(), flags=0, offset=0):
    """The draw library's lines for these arguments, written into a stream
    by a C program."""
    arguments = [str(width), str(flags), str(offset), bytes(data).hex()]
    for run_offset, attr in runs:
        if isinstance(attr, str):
            attr = attr.encode("utf-8")
        arguments += [str(run_offset), attr.hex()]
    return subprocess.run([os.environ["SCRIBYTE_LINES_REFERENCE"]] + arguments,
                          stdout=subprocess.PIPE, check=True).stdout


def site_folder(prefix):
    """The folder `cmake --install` put the package in, for this prefix,
    as the interpreter names it."""
    sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "cmake"))
    try:
        import python_site
    finally:
        del sys.path[0]
    return python_site.site(prefix)


def every_third(size, palette=("\033[31m", "\033[32m", "\033[33m")):
    return [(offset, palette[offset % len(palette)])
            for offset in range(0, size, 3)]


ALL_BYTES = bytes(range(256))

# (name, data, width, runs)
CASES = [
    ("worked example", b"\x48\x69\x21", 4, []),
    ("worked example with changes", b"\x48\x69\x21", 4,
     [(1, REVERSE), (2, "")]),
    ("one full row", ALL_BYTES[:16], 16, []),
    ("one byte past a row", ALL_BYTES[:17], 16, []),
    ("every byte value, runs across rows", ALL_BYTES, 16,
     [(0, GREEN), (14, REVERSE), (40, b"\033[1;33m"), (200, "")]),
    ("width 1", b"\x1f\x20\x7e\x7f\x80\xff", 1, [(2, REVERSE)]),
    ("row wider than the data", b"abc", 100, [(1, GREEN)]),
    ("runs at and past the end", b"abcdef", 4,
     [(2, GREEN), (6, REVERSE), (9, "\033[35m")]),
    ("non-ASCII attribute as str and bytes", b"0123456789", 5,
     [(0, "\033[38;5;208m\u00e9"), (5, "\u00e9".encode("latin-1"))]),
    ("widest row", b"\x00", 2**31 - 1, []),
    ("the most changes one ctypes call takes", ALL_BYTES * 6, 16,
     every_third(3 * 510)),
    ("one change more: the long path", ALL_BYTES * 6, 16,
     every_third(3 * 511)),
    ("a change at every byte of 4 KiB", ALL_BYTES * 16, 32,
     [(offset, GREEN if offset % 2 else REVERSE) for offset in range(4096)]),
]


class RenderTest(unittest.TestCase):
    def test_bytes_equal_the_c_call(self):
        for name, data, width, runs in CASES:
            with self.subTest(name):
                self.assertEqual(scribyte.render(data, width, runs),
                                 reference(data, width, runs))

    def test_any_buffer(self):
        words = array.array("H", range(40))
        chunks = bytearray(ALL_BYTES[:64])
        buffers = [
            ("bytearray", chunks, bytes(chunks)),
            ("memoryview slice", memoryview(chunks)[3:50], bytes(chunks[3:50])),
            ("strided memoryview", memoryview(chunks)[::3], bytes(chunks[::3])),
            ("read-only memoryview", memoryview(bytes(chunks)).toreadonly(),
             bytes(chunks)),
            ("array of 16-bit words", words, words.tobytes()),
        ]
        runs = [(5, GREEN), (30, REVERSE)]
        for name, buffer, same in buffers:
            with self.subTest(name):
                self.assertEqual(scribyte.render(buffer, 8, runs),
                                 reference(same, 8, runs))

    def test_a_long_list_from_a_thread_with_a_small_stack(self):
        # 60,000 changes take about 1 MB of stack arguments: far more than
        # the calling thread has, but not more than the call's own thread.
        data = ALL_BYTES * 240
        runs = [(offset, GREEN if offset % 2 else REVERSE)
                for offset in range(0, len(data), 1)]
        got = []
        previous = threading.stack_size(256 * 1024)
        try:
            worker = threading.Thread(
                target=lambda: got.append(scribyte.render(data, 16, runs)))
            worker.start()
        finally:
            threading.stack_size(previous)
        worker.join()
        self.assertEqual(got, [reference(data, 16, runs)])

    def test_default_width_is_16(self):
        self.assertEqual(scribyte.render(ALL_BYTES[:40]),
                         reference(ALL_BYTES[:40], 16, []))

    def test_empty_data_draws_nothing(self):
        for empty in (b"", bytearray(), memoryview(b"abc")[3:]):
            with self.subTest(empty=empty):
                self.assertEqual(scribyte.render(empty, 16, [(0, GREEN)]), b"")
                out = io.BytesIO()
                scribyte.dump(empty, file=out)
                self.assertEqual(out.getvalue(), b"")

    def test_the_c_stdout_is_given_back(self):
        # A C-level write after render() must reach the real stream, not
        # the memory stream of the call.
        script = textwrap.dedent("""
            import ctypes, scribyte
            libc = ctypes.CDLL(None)
            scribyte.render(b"abc", 4)
            try:
                scribyte.render(b"abc", 4, [(0, None)])
            except TypeError:
                pass
            libc.printf(b"C after render\\n")
            libc.fflush(None)
        """)
        done = subprocess.run([sys.executable, "-c", script],
                              stdout=subprocess.PIPE, check=True)
        self.assertEqual(done.stdout, b"C after render\n")


LONG_SGR = "\033[1m\033[38;2;255;128;0m\033[48;2;0;0;128m"

# (name, data, width, runs, flags, offset): the lines form against the
# library's own lines written into a stream.
LINES_CASES = [
    ("one byte", b"\x00", 16, [], 0, 0),
    ("short last row", ALL_BYTES[:21], 8, [(3, REVERSE), (9, "")], 0, 0),
    ("every byte value", ALL_BYTES, 16,
     [(0, GREEN), (14, REVERSE), (40, b"\033[1;33m"), (200, "")], 0, 0),
    ("plain", ALL_BYTES, 16, [(5, GREEN)], 1, 0),
    ("squeezed", bytes(100) + b"tail" + bytes(64), 16, [(3, GREEN)], 2, 0),
    ("plain and squeezed", bytes(100) + b"tail" + bytes(64), 4, [], 3, 0),
    ("offsets past 4 GiB", ALL_BYTES[:40], 16, [(8, GREEN)], 0,
     2**32 - 20),
    ("the last offset 2**64", ALL_BYTES[:32], 16, [], 1, 2**64 - 32),
    ("runs at and past the end", b"abcdef", 4,
     [(2, GREEN), (6, REVERSE), (9, "\033[35m")], 0, 0),
    ("width 1", b"\x1f\x20\x7e\x7f\x80\xff", 1, [(2, REVERSE)], 0, 0),
    ("row wider than the data", b"abc", 100, [(1, GREEN)], 0, 0),
    ("a change at every byte of 4 KiB", ALL_BYTES * 16, 32,
     [(offset, GREEN if offset % 2 else REVERSE) for offset in range(4096)],
     0, 0),
    ("a small input whose lines outgrow the first buffer", ALL_BYTES * 4, 64,
     [(offset, LONG_SGR if offset % 2 else REVERSE + LONG_SGR)
      for offset in range(1024)], 0, 0),
    ("an input past the small path", ALL_BYTES * 40, 16,
     every_third(256 * 40), 2, 7),
]


class LinesTest(unittest.TestCase):
    def test_bytes_equal_the_stream_sink(self):
        for name, data, width, runs, flags, offset in LINES_CASES:
            with self.subTest(name):
                got = scribyte.render(data, width, runs, form="lines",
                                      color=not flags & 1, offset=offset,
                                      squeeze=bool(flags & 2))
                self.assertEqual(got, lines_reference(data, width, runs,
                                                      flags, offset))

    def test_lines_as_the_header_spells_them(self):
        red, reset = "\033[0;31m", "\033[0m"
        cases = [
            ("plain, a short last row",
             dict(data=b"Hi!\x7f\x00", width=4),
             "0x00000000: 48 69 21 7F | Hi!. |\n"
             "0x00000004: 00          | .    |\n"),
            ("squeezed, the last row shown",
             dict(data=bytes(8), width=2, squeeze=True),
             "0x00000000: 00 00 | .. |\n*\n0x00000006: 00 00 | .. |\n"),
            ("squeezed, then a different row",
             dict(data=bytes(8) + b"ab", width=2, squeeze=True),
             "0x00000000: 00 00 | .. |\n*\n0x00000008: 61 62 | ab |\n"),
            ("a ninth digit past 4 GiB",
             dict(data=b"abcdefgh", width=4, offset=0xFFFFFFFC),
             "0xFFFFFFFC: 61 62 63 64 | abcd |\n"
             "0x100000000: 65 66 67 68 | efgh |\n"),
            ("colour: default string, a run, a reset run",
             dict(data=b"Hi!", width=4, runs=[(1, REVERSE), (2, "")],
                  color=True),
             red + "0x00000000:" + reset + " \033[1;34m48 " + reset + REVERSE
             + "69 " + reset + "21   " + red + " | " + reset + "\033[1;34mH"
             + reset + REVERSE + "i" + reset + "! " + red + " |" + reset
             + "\n"),
            ("colour: strings from scratch and a string of two sequences",
             dict(data=b"abcde", width=4, color=True,
                  runs=[(0, GREEN), (3, "\033[0;1m"), (4, REVERSE + "\033[4m")]),
             red + "0x00000000:" + reset + " " + GREEN + "61 62 63 \033[0;1m64 "
             + red + "| " + reset + GREEN + "abc\033[0;1md" + red + " |" + reset
             + "\n" + red + "0x00000004:" + reset + " " + REVERSE + "\033[4m65 "
             + reset + "        " + red + " | " + reset + REVERSE + "\033[4me"
             + reset + "   " + red + " |" + reset + "\n"),
        ]
        for name, arguments, expected in cases:
            with self.subTest(name):
                self.assertEqual(scribyte.text(**arguments), expected)
                self.assertEqual(
                    scribyte.render(form="lines", **dict(
                        dict(color=False), **arguments)),
                    expected.encode("ascii"))

    def test_text_is_the_plain_python_loop(self):
        # The benchmark's loop writes what text() returns.
        for data, width, offset in [
                (b"", 16, 0), (b"x", 16, 0), (ALL_BYTES, 16, 0),
                (ALL_BYTES * 3 + b"abc", 16, 0), (ALL_BYTES, 7, 3),
                (ALL_BYTES[:50], 1, 2**32 - 10), (os.urandom(5000), 16, 0)]:
            with self.subTest(size=len(data), width=width, offset=offset):
                self.assertEqual(scribyte.text(data, width, offset=offset),
                                 python_lines.lines(data, width, offset))

    def test_text_in_colour_is_a_str_of_the_coloured_lines(self):
        runs = [(2, GREEN), (5, "")]
        self.assertEqual(scribyte.text(b"abcdefg", 4, runs, color=True),
                         scribyte.render(b"abcdefg", 4, runs, form="lines")
                         .decode("ascii"))

    def test_any_buffer(self):
        chunks = bytearray(ALL_BYTES * 8)
        mapped = mmap.mmap(-1, len(chunks))
        self.addCleanup(mapped.close)
        mapped.write(bytes(chunks))
        words = array.array("H", range(1000))
        buffers = [
            ("bytearray", chunks, bytes(chunks)),
            ("memoryview slice", memoryview(chunks)[3:1500],
             bytes(chunks[3:1500])),
            ("strided memoryview", memoryview(chunks)[::3], bytes(chunks[::3])),
            ("read-only memoryview", memoryview(bytes(chunks)).toreadonly(),
             bytes(chunks)),
            ("mmap", mapped, bytes(chunks)),
            ("array of 16-bit words", words, words.tobytes()),
        ]
        for name, buffer, same in buffers:
            with self.subTest(name):
                self.assertEqual(scribyte.text(buffer, 16, [(5, GREEN)]),
                                 python_lines.lines(same))
        # Drawing let go of every buffer it borrowed.
        for _, buffer, _ in buffers:
            if isinstance(buffer, memoryview):
                buffer.release()
        chunks.extend(b"more")
        mapped.close()


class RefusalTest(unittest.TestCase):
    def test_refusals_draw_nothing(self):
        big = mmap.mmap(-1, 2**31)  # never touched: no memory is used
        self.addCleanup(big.close)
        lines = dict(form="lines")
        moves = dict(form="moves")
        refusals = [
            ("width 0", ValueError, b"abc", 0, [], {}),
            ("negative width", ValueError, b"abc", -4, [], {}),
            ("width above int", OverflowError, b"abc", 2**31, [], {}),
            ("width not an integer", TypeError, b"abc", 4.0, [], {}),
            ("negative offset", ValueError, b"abc", 4, [(-1, GREEN)], {}),
            ("same offset twice", ValueError, b"abc", 4,
             [(1, GREEN), (1, REVERSE)], {}),
            ("offsets going back", ValueError, b"abc", 4,
             [(2, GREEN), (1, REVERSE)], {}),
            ("offsets going back past the end", ValueError, b"abc", 4,
             [(5, GREEN), (4, REVERSE)], {}),
            ("moves: more bytes than an int counts", OverflowError, big, 16,
             [], moves),
            ("attribute None", TypeError, b"abc", 4, [(0, None)], {}),
            ("attribute int", TypeError, b"abc", 4, [(0, 7)], {}),
            ("attribute bytearray", TypeError, b"abc", 4,
             [(0, bytearray(b"\033[7m"))], {}),
            ("attribute with a NUL", ValueError, b"abc", 4,
             [(0, "\033[7m\0junk")], {}),
            ("offset not an integer", TypeError, b"abc", 4, [(1.0, GREEN)], {}),
            ("run not a pair", TypeError, b"abc", 4, [GREEN], {}),
            ("data not a buffer", TypeError, "text", 4, [], {}),
            ("lines: a cursor move as attribute", ValueError, b"abc", 4,
             [(0, "\0337")], lines),
            ("lines: text after the SGR", ValueError, b"abc", 4,
             [(0, REVERSE + "x")], lines),
            ("lines: an unfinished SGR", ValueError, b"abc", 4,
             [(0, "\033[1;3")], lines),
            ("lines: a bad string past the end", ValueError, b"abc", 4,
             [(1, GREEN), (9, "\033]0;title\007")], lines),
            ("lines: negative offset", ValueError, b"abc", 4, [],
             dict(form="lines", offset=-1)),
            ("lines: offset past 2**64", OverflowError, b"abc", 4, [],
             dict(form="lines", offset=2**64)),
            ("lines: the last row's offset past 2**64", OverflowError,
             b"abc", 4, [], dict(form="lines", offset=2**64 - 2)),
            ("lines: offset not an integer", TypeError, b"abc", 4, [],
             dict(form="lines", offset=1.0)),
            ("moves: no plain form", ValueError, b"abc", 4, [],
             dict(form="moves", color=False)),
            ("moves: no squeeze", ValueError, b"abc", 4, [],
             dict(form="moves", squeeze=True)),
            ("moves: no offset", ValueError, b"abc", 4, [],
             dict(form="moves", offset=16)),
            ("no such form", ValueError, b"abc", 4, [], dict(form="grid")),
        ]
        for name, error, data, width, runs, options in refusals:
            with self.subTest(name):
                out = io.BytesIO()
                with self.assertRaises(error):
                    scribyte.dump(data, width, runs, file=out, **options)
                self.assertEqual(out.getvalue(), b"")
                with self.assertRaises(error):
                    scribyte.render(data, width, runs, **options)
                if options.get("form", "lines") == "lines":
                    rest = {k: v for k, v in options.items() if k != "form"}
                    with self.assertRaises(error):
                        scribyte.text(data, width, runs, **rest)
        # And the module still draws afterwards.
        self.assertEqual(scribyte.render(b"ok", 2), reference(b"ok", 2, []))


class DumpTest(unittest.TestCase):
    def test_lands_in_order_with_prints(self):
        script = textwrap.dedent("""
            import sys, scribyte
            print("before")
            sys.stdout.write("no line end yet ")
            scribyte.dump(b"Hi!", 4, [(1, "\\033[7m")], form="moves")
            print()
            print("lines:")
            scribyte.dump(b"Hi!", 4, [(1, "\\033[7m")])
            print("after")
        """)
        done = subprocess.run([sys.executable, "-c", script],
                              stdout=subprocess.PIPE, check=True)
        drawn = reference(b"Hi!", 4, [(1, REVERSE)])
        self.assertEqual(done.stdout,
                         b"before\nno line end yet " + drawn + b"\nlines:\n"
                         b"0x00000000: 48 69 21    | Hi!  |\nafter\n")

    def test_files_without_a_binary_buffer(self):
        drawn = reference(b"Hi!", 4, [(0, "\u00e9")])
        text = io.StringIO()
        text.write("x")
        scribyte.dump(b"Hi!", 4, [(0, "\u00e9")], file=text, form="moves")
        self.assertEqual(text.getvalue(), "x" + drawn.decode("utf-8"))
        binary = io.BytesIO()
        scribyte.dump(b"Hi!", 4, [(0, "\u00e9")], binary, form="moves")
        self.assertEqual(binary.getvalue(), drawn)
        text = io.StringIO()
        scribyte.dump(b"Hi!", 4, file=text)
        self.assertEqual(text.getvalue(), python_lines.lines(b"Hi!", 4))


class LoadingTest(unittest.TestCase):
    """Each case imports the module in a fresh process."""

    PROBE = ("import scribyte; scribyte.render(b'x'); "
             "print(scribyte._library().dll._name)")
    NAME = "libscribyte-draw.so.1"
    LAYOUT_PROBE = "import scribyte.layout; print(scribyte.layout.__file__)"

    def run_python(self, pythonpath, probe=PROBE, **environment):
        env = {k: v for k, v in os.environ.items()
               if k not in ("SCRIBYTE_DRAW_LIBRARY", "LD_LIBRARY_PATH",
                            "PYTHONPATH")}
        env.update(environment)
        env["PYTHONPATH"] = pythonpath
        return subprocess.run([sys.executable, "-c", probe], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True)

    def module_copy(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        shutil.copytree(os.path.dirname(scribyte.__file__),
                        os.path.join(folder, "scribyte"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        return folder

    def test_from_an_install_prefix(self):
        prefix = os.environ.get("SCRIBYTE_PREFIX")
        if not prefix:
            self.skipTest("this build has no install rules")
        for where in (site_folder(prefix),
                      os.path.join(prefix, "share", "scribyte", "python")):
            with self.subTest(where):
                done = self.run_python(where)
                self.assertEqual(done.returncode, 0, done.stderr)
                loaded = os.path.realpath(done.stdout.strip())
                self.assertTrue(loaded.startswith(
                    os.path.realpath(prefix) + os.sep), loaded)
                self.assertEqual(os.path.basename(done.stdout.strip()),
                                self.NAME)
                # The debuggers' layout module is installed beside it.
                done = self.run_python(where, probe=self.LAYOUT_PROBE)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(os.path.realpath(done.stdout.strip()),
                                 os.path.realpath(os.path.join(
                                     where, "scribyte", "layout.py")))

    def test_beside_the_module(self):
        folder = self.module_copy()
        os.symlink(os.environ["SCRIBYTE_DRAW_LIBRARY"],
                   os.path.join(folder, "scribyte", scribyte.SONAME))
        done = self.run_python(folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(),
                         os.path.join(folder, "scribyte", scribyte.SONAME))

    def test_named_by_the_environment(self):
        done = self.run_python(self.module_copy(),
                               SCRIBYTE_DRAW_LIBRARY=os.environ["SCRIBYTE_DRAW_LIBRARY"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), os.environ["SCRIBYTE_DRAW_LIBRARY"])

    def test_on_the_loader_search_path(self):
        done = self.run_python(self.module_copy(), LD_LIBRARY_PATH=
                               os.path.dirname(os.environ["SCRIBYTE_DRAW_LIBRARY"]))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), scribyte.SONAME)

    def test_a_missing_named_library_says_where(self):
        done = self.run_python(self.module_copy(),
                               SCRIBYTE_DRAW_LIBRARY="/nonexistent/libscribyte-draw.so.1")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("OSError: cannot load libscribyte-draw.so.1; looked in: "
                      "/nonexistent/libscribyte-draw.so.1 (no such file)",
                      done.stderr)

    def test_nowhere_to_be_found_says_where(self):
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        if subprocess.run([sys.executable, "-c", "import ctypes; ctypes.CDLL(%r)"
                           % scribyte.SONAME], env=env,
                          stderr=subprocess.DEVNULL).returncode == 0:
            self.skipTest("the library is installed system-wide")
        folder = self.module_copy()
        done = self.run_python(folder)
        self.assertNotEqual(done.returncode, 0)
        beside = os.path.join(folder, "scribyte", scribyte.SONAME)
        self.assertIn("OSError: cannot load libscribyte-draw.so.1; looked in: "
                      "%s (no such file); the loader's search path "
                      "(libscribyte-draw.so.1" % beside, done.stderr)
        self.assertIn("set SCRIBYTE_DRAW_LIBRARY to its path", done.stderr)


if __name__ == "__main__":
    unittest.main()
