"""The scribyte Python module against the C call.

Run by CTest with SCRIBYTE_LIBRARY (the built library), SCRIBYTE_REFERENCE
(the plain model behind a command line) and, for the loading tests,
SCRIBYTE_PREFIX (a fresh install prefix) in the environment.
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


class RefusalTest(unittest.TestCase):
    def test_refusals_draw_nothing(self):
        big = mmap.mmap(-1, 2**31)  # never touched: no memory is used
        self.addCleanup(big.close)
        refusals = [
            ("width 0", ValueError, b"abc", 0, []),
            ("negative width", ValueError, b"abc", -4, []),
            ("width above int", OverflowError, b"abc", 2**31, []),
            ("negative offset", ValueError, b"abc", 4, [(-1, GREEN)]),
            ("same offset twice", ValueError, b"abc", 4,
             [(1, GREEN), (1, REVERSE)]),
            ("offsets going back", ValueError, b"abc", 4,
             [(2, GREEN), (1, REVERSE)]),
            ("offsets going back past the end", ValueError, b"abc", 4,
             [(5, GREEN), (4, REVERSE)]),
            ("more bytes than an int counts", OverflowError, big, 16, []),
            ("attribute None", TypeError, b"abc", 4, [(0, None)]),
            ("attribute int", TypeError, b"abc", 4, [(0, 7)]),
            ("attribute bytearray", TypeError, b"abc", 4,
             [(0, bytearray(b"\033[7m"))]),
            ("attribute with a NUL", ValueError, b"abc", 4,
             [(0, "\033[7m\0junk")]),
            ("offset not an integer", TypeError, b"abc", 4, [(1.0, GREEN)]),
            ("run not a pair", TypeError, b"abc", 4, [GREEN]),
            ("data not a buffer", TypeError, "text", 4, []),
        ]
        for name, error, data, width, runs in refusals:
            with self.subTest(name):
                out = io.BytesIO()
                with self.assertRaises(error):
                    scribyte.dump(data, width, runs, file=out)
                self.assertEqual(out.getvalue(), b"")
                with self.assertRaises(error):
                    scribyte.render(data, width, runs)
        # And the module still draws afterwards.
        self.assertEqual(scribyte.render(b"ok", 2), reference(b"ok", 2, []))


class DumpTest(unittest.TestCase):
    def test_lands_in_order_with_prints(self):
        script = textwrap.dedent("""
            import sys, scribyte
            print("before")
            sys.stdout.write("no line end yet ")
            scribyte.dump(b"Hi!", 4, [(1, "\\033[7m")])
            print()
            print("after")
        """)
        done = subprocess.run([sys.executable, "-c", script],
                              stdout=subprocess.PIPE, check=True)
        drawn = reference(b"Hi!", 4, [(1, REVERSE)])
        self.assertEqual(done.stdout,
                         b"before\nno line end yet " + drawn + b"\nafter\n")

    def test_files_without_a_binary_buffer(self):
        drawn = reference(b"Hi!", 4, [(0, "\u00e9")])
        text = io.StringIO()
        text.write("x")
        scribyte.dump(b"Hi!", 4, [(0, "\u00e9")], file=text)
        self.assertEqual(text.getvalue(), "x" + drawn.decode("utf-8"))
        binary = io.BytesIO()
        scribyte.dump(b"Hi!", 4, [(0, "\u00e9")], file=binary)
        self.assertEqual(binary.getvalue(), drawn)


class LoadingTest(unittest.TestCase):
    """Each case imports the module in a fresh process."""

    PROBE = ("import scribyte; scribyte.render(b'x'); "
             "print(scribyte._library().dll._name)")

    def run_python(self, pythonpath, **environment):
        env = {k: v for k, v in os.environ.items()
               if k not in ("SCRIBYTE_LIBRARY", "LD_LIBRARY_PATH",
                            "PYTHONPATH")}
        env.update(environment)
        env["PYTHONPATH"] = pythonpath
        return subprocess.run([sys.executable, "-c", self.PROBE], env=env,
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
        done = self.run_python(os.path.join(prefix, "share", "scribyte",
                                            "python"))
        self.assertEqual(done.returncode, 0, done.stderr)
        loaded = os.path.realpath(done.stdout.strip())
        self.assertTrue(loaded.startswith(os.path.realpath(prefix) + os.sep),
                        loaded)

    def test_beside_the_module(self):
        folder = self.module_copy()
        os.symlink(os.environ["SCRIBYTE_LIBRARY"],
                   os.path.join(folder, "scribyte", scribyte.SONAME))
        done = self.run_python(folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(),
                         os.path.join(folder, "scribyte", scribyte.SONAME))

    def test_named_by_the_environment(self):
        done = self.run_python(self.module_copy(),
                               SCRIBYTE_LIBRARY=os.environ["SCRIBYTE_LIBRARY"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), os.environ["SCRIBYTE_LIBRARY"])

    def test_on_the_loader_search_path(self):
        done = self.run_python(self.module_copy(), LD_LIBRARY_PATH=
                               os.path.dirname(os.environ["SCRIBYTE_LIBRARY"]))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), scribyte.SONAME)

    def test_a_missing_named_library_says_where(self):
        done = self.run_python(self.module_copy(),
                               SCRIBYTE_LIBRARY="/nonexistent/libscribyte.so.1")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("OSError: cannot load libscribyte.so.1; looked in: "
                      "/nonexistent/libscribyte.so.1 (no such file)",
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
        self.assertIn("OSError: cannot load libscribyte.so.1; looked in: "
                      "%s (no such file); the loader's search path "
                      "(libscribyte.so.1" % beside, done.stderr)
        self.assertIn("set SCRIBYTE_LIBRARY to its path", done.stderr)


if __name__ == "__main__":
    unittest.main()
