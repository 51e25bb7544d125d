# SPDX-License-Identifier: MIT
"""The scribyte Python module against the forms' models.

Run by CTest with SCRIBYTE_DRAW_LIBRARY (the built draw library),
SCRIBYTE_REFERENCE (the plain model of the moves form behind a command
line), SCRIBYTE_LINES_REFERENCE (the draw library's lines written into a
stream, behind a command line) and, for the loading tests, SCRIBYTE_PREFIX
(a fresh install prefix) in the environment.
"""

import array
import fcntl
import io
import mmap
import os
import pty
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import sysconfig
import tempfile
import termios
import textwrap
import threading
import tty
import unittest
from unittest import mock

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


def lines_reference(data, width, runs=(), flags=0, offset=0, html=False):
    """The draw library's lines (or HTML) for these arguments, written into
    a stream by a C program."""
    arguments = ["--html"] if html else []
    arguments += [str(width), str(flags), str(offset), bytes(data).hex()]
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


class Attr(str):
    pass


class Data(bytes):
    pass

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
    ("attributes of a str and a bytes subclass, each string twice",
     b"0123456789", 4, [(0, Attr(GREEN)), (2, Attr(GREEN)), (4, GREEN),
                        (6, Data(REVERSE.encode())), (8, GREEN)]),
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
    ("the same from a bytearray", bytearray(ALL_BYTES * 4), 64,
     [(offset, LONG_SGR if offset % 2 else REVERSE + LONG_SGR)
      for offset in range(1024)], 0, 0),
    ("an input past the small path", ALL_BYTES * 40, 16,
     every_third(256 * 40), 2, 7),
]


class LinesTest(unittest.TestCase):
    def test_bytes_equal_the_stream_sink(self):
        # The HTML form takes the same arguments and the same paths.
        cases = LINES_CASES + [("no bytes", b"", 16, [], 0, 0),
                               ("no bytes, plain", b"", 16, [], 1, 0)]
        for form in ("lines", "html"):
            for name, data, width, runs, flags, offset in cases:
                with self.subTest(name, form=form):
                    got = scribyte.render(data, width, runs, form=form,
                                          color=not flags & 1, offset=offset,
                                          squeeze=bool(flags & 2))
                    self.assertEqual(got, lines_reference(
                        data, width, runs, flags, offset, html=form == "html"))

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


class HtmlTest(unittest.TestCase):
    """The HTML form, from render() and from a view for notebooks (its
    bytes against the stream sink's are in LinesTest)."""

    def test_plain_html_is_the_escaped_lines_in_a_block(self):
        self.assertEqual(
            scribyte.render(b"<a&b>\n", 8, form="html", color=False),
            b'<pre class="scribyte">0x00000000: 3C 61 26 62 3E 0A       '
            b'| &lt;a&amp;b&gt;.   |\n</pre>')

    def test_a_view_shows_html_and_plain_lines(self):
        request = b"GET / HTTP/1.1\r\nHost: <x>&\r\n"
        runs = [(0, GREEN), (4, ""), (16, REVERSE)]
        # (name, data, width, options)
        cases = [
            ("bytes with runs, from an offset", request, 8,
             dict(runs=runs, offset=0x100)),
            ("squeezed", bytes(64) + b"<tail>", 16, dict(squeeze=True)),
            ("plain", request, 16, dict(color=False)),
            ("past the small path", ALL_BYTES * 40, 16,
             dict(runs=every_third(256 * 40))),
            ("a memoryview", memoryview(request)[2:], 4, {}),
            ("no bytes", b"", 16, {}),
        ]
        for name, data, width, options in cases:
            with self.subTest(name):
                shown = scribyte.view(data, width, **options)
                html = scribyte.render(data, width, form="html",
                                       **options).decode("ascii")
                lines = dict(options, color=False)
                plain = scribyte.text(data, width, **lines)
                self.assertEqual(shown._repr_html_(), html)
                self.assertEqual(shown.html(), html)
                self.assertEqual(shown._repr_mimebundle_(),
                                 {"text/html": html, "text/plain": plain})
                self.assertEqual((str(shown), repr(shown)), (plain, plain))

    def test_a_view_in_a_look(self):
        html = scribyte.render(b"look", form="html").decode("ascii")
        for look in ("dark", "light"):
            with self.subTest(look):
                self.assertEqual(scribyte.view(b"look", look=look).html(),
                                 '<div class="scribyte-%s">%s</div>'
                                 % (look, html))

    def test_a_view_draws_the_bytes_as_they_are_when_shown(self):
        data = bytearray(b"GET / HTTP/1.1\r\n")
        shown = scribyte.view(data, 8, [(4, GREEN)])
        data[0:3] = b"PUT"
        data += b"more"
        self.assertEqual(str(shown), scribyte.text(data, 8))
        self.assertEqual(shown.html(), scribyte.render(
            data, 8, [(4, GREEN)], form="html").decode("ascii"))
        data.extend(b"the view holds no export of its bytes")

    def test_a_view_refuses_at_once(self):
        # (name, error, data, width, options)
        refusals = [
            ("width 0", ValueError, b"abc", 0, {}),
            ("width True", TypeError, b"abc", True, {}),
            ("an attribute that is no SGR", ValueError, b"abc", 4,
             dict(runs=[(0, "\0337")])),
            ("a run offset past 2**64 - 1", OverflowError, b"abc", 4,
             dict(runs=[(2**64, GREEN)])),
            ("offset past 2**64 - 1", OverflowError, b"abc", 4,
             dict(offset=2**64)),
            ("no such look", ValueError, b"abc", 4, dict(look="blue")),
            ("data not a buffer", TypeError, "text", 4, {}),
        ]
        for name, error, data, width, options in refusals:
            with self.subTest(name):
                with self.assertRaises(error):
                    scribyte.view(data, width, **options)

    def test_dump_writes_html_in_colour(self):
        out = io.BytesIO()
        with mock.patch.dict(os.environ, {"NO_COLOR": "1"}):
            scribyte.dump(b"<html>", file=out, form="html")
        self.assertEqual(out.getvalue(),
                         scribyte.render(b"<html>", 16, form="html"))
        out = io.BytesIO()
        scribyte.dump(b"<html>", file=out, form="html", color=False)
        self.assertEqual(out.getvalue(), scribyte.render(
            b"<html>", 16, form="html", color=False))


class RefusalTest(unittest.TestCase):
    def test_refusals_draw_nothing(self):
        # Read-only and never written: no memory is used or reserved.
        big = mmap.mmap(-1, 2**31, prot=mmap.PROT_READ)
        self.addCleanup(big.close)
        lines = dict(form="lines")
        moves = dict(form="moves")
        refusals = [
            ("width 0", ValueError, b"abc", 0, [], {}),
            ("negative width", ValueError, b"abc", -4, [], {}),
            ("width above int", OverflowError, b"abc", 2**31, [], {}),
            ("width not an integer", TypeError, b"abc", 4.0, [], {}),
            ("width True", TypeError, b"abc", True, [], {}),
            ("width False", TypeError, b"abc", False, [], {}),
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
            ("run offset 2**64", OverflowError, b"abc", 4, [(2**64, GREEN)], {}),
            ("run offset 2**64 after runs in range", OverflowError, b"abc", 4,
             [(1, GREEN), (2**64 - 1, REVERSE), (2**70, GREEN)], {}),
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
            ("html: a cursor move as attribute", ValueError, b"abc", 4,
             [(0, "\0337")], dict(form="html")),
            ("html: offset past 2**64", OverflowError, b"abc", 4, [],
             dict(form="html", offset=2**64)),
            ("html: the last row's offset past 2**64", OverflowError,
             b"abc", 4, [], dict(form="html", offset=2**64 - 2)),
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

    def test_refused_right_after_a_call_with_equal_arguments(self):
        # Equal but not the same: 1 and True, 0 and 0.0, 16 and 16.0. What
        # a call before took must not let them through.
        # (name, accepted, refused, error)
        cases = [
            ("width True after width 1", dict(width=1), dict(width=True),
             TypeError),
            ("offset 0.0 after offset 0", dict(offset=0), dict(offset=0.0),
             TypeError),
            ("width 16.0 after width 16", dict(width=16), dict(width=16.0),
             TypeError),
        ]
        for name, accepted, refused, error in cases:
            with self.subTest(name):
                for draw in (scribyte.text, lambda data, **options:
                             scribyte.render(data, form="lines", **options)):
                    draw(b"abc", **accepted)
                    with self.assertRaises(error):
                        draw(b"abc", **refused)
        # And a call with other options after one is drawn with its own.
        scribyte.text(b"abc", 4)
        self.assertEqual(scribyte.text(b"abc", 4, color=True),
                         scribyte.render(b"abc", 4, form="lines").decode())

    def test_the_edges_of_the_ranges_are_taken(self):
        class Width:
            def __index__(self):
                return 4

        # (name, drawn, expected)
        cases = [
            ("a run at offset 2**64 - 1, never met",
             scribyte.render(b"abcdef", 4, [(2, GREEN), (2**64 - 1, REVERSE)]),
             reference(b"abcdef", 4, [(2, GREEN)])),
            ("a width that is an index", scribyte.render(b"abcdef", Width()),
             reference(b"abcdef", 4, [])),
            ("the offset 2**64 - 1 itself",
             scribyte.text(b"a", 4, offset=2**64 - 1),
             "0xFFFFFFFFFFFFFFFF: 61          | a    |\n"),
        ]
        for name, drawn, expected in cases:
            with self.subTest(name):
                self.assertEqual(drawn, expected)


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

    def test_every_byte_reaches_a_non_blocking_pipe(self):
        # 256 KiB of plain lines is 1,327,104 bytes, far more than a pipe
        # holds: each kind of file meets a full pipe several times.
        data = random.Random(24).randbytes(256 * 1024)
        expected = scribyte.render(data, 16, form="lines", color=False)
        kinds = [
            ("unbuffered binary", lambda fd: AnsweringFile(fd, "wb")),
            ("buffered binary", lambda fd: open(fd, "wb")),
            ("text", lambda fd: open(fd, "w")),
        ]
        for name, make in kinds:
            with self.subTest(name):
                read_end, write_end = os.pipe()
                os.set_blocking(write_end, False)
                got = []
                reader = threading.Thread(target=lambda: got.append(
                    read_all(read_end)))
                reader.start()
                try:
                    with make(write_end) as out:
                        scribyte.dump(data, file=out, color=False)
                        flush_when_writable(out)
                finally:
                    reader.join()
                    os.close(read_end)
                self.assertEqual(len(got[0]), len(expected))
                self.assertEqual(got[0], expected)
                if isinstance(out, AnsweringFile):
                    # Each "would block" was waited out, not tried again
                    # at once: every None is followed by a write that takes
                    # something.
                    self.assertIn(None, out.answers)
                    for answer, following in zip(out.answers,
                                                 out.answers[1:]):
                        if answer is None:
                            self.assertIsNotNone(following)

    def test_a_raw_writer_that_takes_part_gets_the_rest(self):
        data = b"scribyte writes it all" * 11
        expected = scribyte.render(data, 8, [(5, GREEN)], form="lines")
        blank = os.open(os.devnull, os.O_WRONLY)
        self.addCleanup(os.close, blank)
        # (name, writer)
        cases = [
            ("7 bytes a call", PartWriter([7])),
            ("1 byte a call", PartWriter([1])),
            ("would block every other call, with a descriptor to wait on",
             PartWriter([None, 50], fd=blank)),
            ("everything at once", PartWriter([len(expected)])),
        ]
        for name, writer in cases:
            with self.subTest(name):
                scribyte.dump(data, 8, [(5, GREEN)], writer, color=True)
                self.assertEqual(bytes(writer.taken), expected)

    def test_a_raw_writer_that_goes_wrong_raises(self):
        data = b"scribyte writes it all" * 11
        size = len(scribyte.render(data, 8, form="lines", color=False))
        # (name, answers, error, message)
        cases = [
            ("would block with no descriptor to wait on", [100, None],
             BlockingIOError, "no file descriptor to wait on"),
            ("a negative count", [-1], OSError, "returned -1 for %d" % size),
            ("more than it was given", [lambda b: len(b) + 1], OSError,
             "returned %d for %d" % (size + 1, size)),
            ("more than was left", [100, lambda b: len(b) + 1], OSError,
             "returned %d for %d" % (size - 99, size - 100)),
            ("nothing taken", [100, 0], OSError,
             "returned 0 for %d" % (size - 100)),
            ("no count", [100, "all"], TypeError, "returned 'all', not a count"),
        ]
        for name, answers, error, message in cases:
            with self.subTest(name):
                writer = PartWriter(answers, repeat=False)
                with self.assertRaisesRegex(error, message) as raised:
                    scribyte.dump(data, 8, file=writer, color=False)
                if error is BlockingIOError:
                    self.assertEqual(raised.exception.characters_written, 100)

    def test_buffered_and_text_writers_with_short_counts_get_the_rest(self):
        class Short(io.BufferedIOBase):
            def __init__(self):
                self.taken = bytearray()

            def writable(self):
                return True

            def write(self, b):
                self.taken += bytes(b[:10])
                return min(len(b), 10)

        class ShortText(io.TextIOBase):
            def __init__(self):
                self.taken = ""

            def writable(self):
                return True

            def write(self, s):
                self.taken += s[:10]
                return min(len(s), 10)

        data = ALL_BYTES[:100]
        for out, expected in [(Short(), python_lines.lines(data).encode()),
                              (ShortText(), python_lines.lines(data))]:
            with self.subTest(type(out).__name__):
                scribyte.dump(data, file=out, color=False)
                self.assertEqual(out.taken if isinstance(out.taken, str)
                                 else bytes(out.taken), expected)


class AnsweringFile(io.FileIO):
    """A raw file that keeps what each write() answered."""

    def __init__(self, *arguments):
        super().__init__(*arguments)
        self.answers = []

    def write(self, b):
        answer = super().write(b)
        self.answers.append(answer)
        return answer


class PartWriter(io.RawIOBase):
    """A raw writer whose write() answers from `answers` in turn (over and
    over with repeat, else the last one from then on): a count above 0,
    taking that many bytes at most; a function, giving the answer for the
    bytes given (taking none); anything else (None: would block) as it
    is."""

    def __init__(self, answers, fd=None, repeat=True):
        self.answers = answers
        self.calls = 0
        self.fd = fd
        self.repeat = repeat
        self.taken = bytearray()

    def writable(self):
        return True

    def fileno(self):
        if self.fd is None:
            raise io.UnsupportedOperation("no descriptor")
        return self.fd

    def write(self, b):
        index = self.calls % len(self.answers) if self.repeat else \
            min(self.calls, len(self.answers) - 1)
        answer = self.answers[index]
        self.calls += 1
        if type(answer) is int and answer > 0:
            self.taken += bytes(b[:answer])
            return min(answer, len(b))
        if callable(answer):
            return answer(b)
        return answer


def read_all(fd):
    out = bytearray()
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            return bytes(out)
        out += chunk


def flush_when_writable(out):
    """Flushes a file on a non-blocking descriptor, waiting while it would
    block."""
    while True:
        try:
            out.flush()
            return
        except BlockingIOError:
            select.select([], [out.fileno()], [])


def run_script(script, timeout=120, **environment):
    """Runs a Python script in a fresh process with the module on its
    path; returns (status, stdout, stderr)."""
    env = dict(os.environ)
    env.update(environment)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def dump_on_a_terminal(columns, data, environment=None, binary=True,
                       **options):
    """What dump() writes to a terminal `columns` wide (a pseudo-terminal
    in raw mode, so that its bytes come back as written)."""
    master, slave = pty.openpty()
    try:
        fcntl.ioctl(slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", 24, columns, 0, 0))
        tty.setraw(slave)
        with mock.patch.dict(os.environ, environment or {}, clear=False):
            if environment is not None and "NO_COLOR" not in environment:
                os.environ.pop("NO_COLOR", None)
            with open(os.dup(slave), "wb" if binary else "w",
                      buffering=0 if binary else -1) as terminal:
                scribyte.dump(data, file=terminal, **options)
        os.close(slave)
        slave = -1
        out = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the terminal's other side is closed
                break
            if not chunk:
                break
            out += chunk
        return out
    finally:
        if slave >= 0:
            os.close(slave)
        os.close(master)


class TerminalTest(unittest.TestCase):
    """dump()'s width and colour, decided by the file it writes to."""

    DATA = ALL_BYTES[:40]

    def test_fit_width(self):
        # (columns, size, offset, width): a row of w bytes takes 4w + 8
        # columns and its offset's digits, 8 up to 4 GiB.
        cases = [
            (200, 40, 0, 16), (80, 40, 0, 16), (79, 40, 0, 8),
            (48, 40, 0, 8), (47, 40, 0, 4), (32, 40, 0, 4), (31, 40, 0, 2),
            (24, 40, 0, 2), (23, 40, 0, 1), (5, 40, 0, 1), (0, 40, 0, 1),
            # The last row past 4 GiB has a ninth digit; the first does not.
            (80, 40, 2**32 - 40, 16), (80, 40, 2**32 - 20, 8),
            (81, 40, 2**32 - 20, 16), (80, 2**32 + 1, 0, 8),
            (80, 2**32, 0, 16), (49, 40, 2**32, 8), (48, 40, 2**32, 4),
        ]
        for columns, size, offset, width in cases:
            with self.subTest(columns=columns, size=size, offset=offset):
                self.assertEqual(scribyte.fit_width(columns, size, offset),
                                 width)

    def test_width_and_colour_on_a_terminal(self):
        unset = {}
        runs = [(3, REVERSE)]
        # (name, columns, environment, options, width, colour)
        cases = [
            ("80 columns", 80, unset, {}, 16, True),
            ("79 columns", 79, unset, {}, 8, True),
            ("40 columns", 40, unset, {}, 4, True),
            ("20 columns", 20, unset, {}, 1, True),
            ("a ninth digit at 80 columns", 80, unset,
             dict(offset=2**32 - 20), 8, True),
            ("NO_COLOR set", 120, {"NO_COLOR": "1"}, {}, 16, False),
            ("NO_COLOR empty", 120, {"NO_COLOR": ""}, {}, 16, True),
            ("width given", 200, unset, dict(width=4), 4, True),
            ("colour refused", 120, unset, dict(color=False), 16, False),
            ("colour asked for despite NO_COLOR", 120, {"NO_COLOR": "1"},
             dict(color=True), 16, True),
            ("squeezed", 120, unset, dict(squeeze=True), 16, True),
        ]
        for name, columns, environment, options, width, colour in cases:
            with self.subTest(name):
                got = dump_on_a_terminal(columns, self.DATA, environment,
                                         runs=runs, **options)
                expected = dict(options, width=width, color=colour)
                self.assertEqual(got, scribyte.render(
                    self.DATA, runs=runs, form="lines", **expected))

    def test_a_text_file_on_a_terminal(self):
        got = dump_on_a_terminal(40, self.DATA, {}, binary=False)
        self.assertEqual(got, scribyte.render(self.DATA, 4, form="lines"))

    def test_moves_on_request(self):
        got = dump_on_a_terminal(40, self.DATA, {"NO_COLOR": "1"},
                                 form="moves")
        self.assertEqual(got, reference(self.DATA, 4, []))

    def test_no_terminal_is_16_bytes_plain(self):
        for name, out in [("bytes", io.BytesIO()), ("text", io.StringIO())]:
            with self.subTest(name), mock.patch.dict(os.environ, {}):
                os.environ.pop("NO_COLOR", None)
                scribyte.dump(self.DATA, runs=[(3, REVERSE)], file=out)
                got = out.getvalue()
                if isinstance(got, str):
                    got = got.encode("ascii")
                self.assertEqual(got, python_lines.lines(self.DATA)
                                 .encode("ascii"))


# Many runs: more than one ctypes call could ever take.
INTERRUPTED = """
    import os, signal, threading, time, scribyte
    data = bytes(range(256)) * (1 << 14)
    runs = [(o, "\\033[3%dm" % (o % 7 + 1)) for o in range(0, len(data), 61)]
    for form in ("lines", "moves"):
        expected = scribyte.render(data, 16, runs, form=form)
        start = time.perf_counter()
        scribyte.render(data, 16, runs, form=form)
        took = time.perf_counter() - start
        interrupted = 0
        for fraction in (0.2, 0.4, 0.6, 0.8):
            timer = threading.Timer(took * fraction, os.kill,
                                    (os.getpid(), signal.SIGINT))
            try:
                timer.start()
                scribyte.render(data, 16, runs, form=form)
                timer.join()
                time.sleep(0.05)  # the signal is handled by now
            except KeyboardInterrupt:
                interrupted += 1
            timer.join()
        assert interrupted == 4, interrupted
        assert scribyte.render(data, 16, runs, form=form) == expected, form
    print("drawn after", interrupted * 2, "interrupts")
"""

FORKED = """
    import os, threading, time, warnings, scribyte
    # Python 3.12 and later warn at each fork() of a process with threads
    # that the child may deadlock: that is what this script tries, and the
    # children do not. Only that warning is silenced; any other output
    # on stderr fails the test.
    warnings.filterwarnings(
        "ignore", category=DeprecationWarning,
        message=r"This process \\(pid=[0-9]+\\) is multi-threaded, use of "
                r"fork\\(\\) may lead to deadlocks in the child\\.$")
    data = bytes(range(256)) * (1 << 14)
    runs = [(o, "\\033[7m" if o % 2 else "\\033[32m") for o in range(0, len(data), 37)]
    small = scribyte.render(b"Hi!", 4, [(1, "\\033[7m")])
    large = scribyte.text(data[:100000], 8)
    stop = threading.Event()
    renders = [0]

    def render():
        while not stop.is_set():
            for form in ("lines", "moves"):
                scribyte.render(data, 16, runs, form=form)
            renders[0] += 1

    threads = [threading.Thread(target=render) for _ in range(2)]
    for thread in threads:
        thread.start()
    time.sleep(0.05)
    for attempt in range(6):
        time.sleep(0.01 * attempt)
        pid = os.fork()
        if pid == 0:
            ok = (scribyte.render(b"Hi!", 4, [(1, "\\033[7m")]) == small and
                  scribyte.text(data[:100000], 8) == large)
            os._exit(0 if ok else 3)
        deadline = time.monotonic() + 60
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                raise SystemExit("child %d hangs" % attempt)
            time.sleep(0.01)
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
    stop.set()
    for thread in threads:
        thread.join()
    assert renders[0] > 0
    print("forked 6 children")
"""


class ConcurrencyTest(unittest.TestCase):
    """Signals, threads and fork() during a call."""

    def test_interrupts_during_a_large_render(self):
        status, out, err = run_script(INTERRUPTED)
        self.assertEqual((status, err.decode()), (0, ""))
        # Nothing of a dump went to the process's own standard output.
        self.assertEqual(out, b"drawn after 8 interrupts\n")

    def test_fork_while_other_threads_render(self):
        status, out, err = run_script(FORKED)
        self.assertEqual((status, err.decode()), (0, ""))
        self.assertEqual(out, b"forked 6 children\n")

    def test_threads_draw_at_once(self):
        inputs = [(os.urandom(3000 + 997 * i), 4 + 3 * i,
                   every_third(3000 + 997 * i)) for i in range(4)]
        expected = [(scribyte.render(data, width, runs, form="lines"),
                     scribyte.text(data[:50], width),
                     scribyte.render(data, width, runs))
                    for data, width, runs in inputs]
        failures = []

        def draw(index):
            data, width, runs = inputs[index]
            for _ in range(30):
                got = (scribyte.render(data, width, runs, form="lines"),
                       scribyte.text(data[:50], width),
                       scribyte.render(data, width, runs))
                if got != expected[index]:
                    failures.append(index)

        threads = [threading.Thread(target=draw, args=(i,)) for i in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        self.assertEqual(expected[0][2], reference(*inputs[0]))

    def test_a_signal_handler_that_draws_while_a_call_draws(self):
        # The handler runs between two steps of the interrupted call; each
        # gets its own scratch buffer, and both dumps stay whole.
        drawn = []
        stopped = []

        def handler(number, frame):
            drawn.append(scribyte.text(b"in the handler", 4))
            # A signal still pending when the loop ends runs the handler
            # after the timer is stopped: it must not start it again, or
            # the alarm comes once the default action is back.
            if len(drawn) < 500 and not stopped:
                signal.setitimer(signal.ITIMER_REAL, 0.0003)  # one more

        previous = signal.signal(signal.SIGALRM, handler)
        self.addCleanup(signal.signal, signal.SIGALRM, previous)
        signal.setitimer(signal.ITIMER_REAL, 0.0003)
        try:
            results = [scribyte.text(b"in the thread", 4) for _ in range(5000)]
        finally:
            stopped.append(True)
            signal.setitimer(signal.ITIMER_REAL, 0)
        self.assertEqual(set(results), {python_lines.lines(b"in the thread", 4)})
        self.assertEqual(set(drawn), {python_lines.lines(b"in the handler", 4)})
        self.assertGreater(len(drawn), 0)


class SizeTest(unittest.TestCase):
    """Sizes past what an int, 2 GiB and 4 GiB count."""

    def test_an_input_past_4_gib(self):
        size = 5 << 30
        # Read-only: read as the zero page, no memory used or reserved.
        zeros = mmap.mmap(-1, size, prot=mmap.PROT_READ)
        self.addCleanup(zeros.close)
        # Wide rows, so that there are not too many of them to compare.
        row = "00 " * 1024 + "| " + "." * 1024 + " |\n"
        self.assertEqual(
            scribyte.text(zeros, 1024, squeeze=True),
            "0x00000000: " + row + "*\n0x13FFFFC00: " + row)

    def test_a_dump_measured_before_it_is_drawn(self):
        # Past the bound taken at once, the dump is counted first: the
        # same bytes either way.
        data = ALL_BYTES * 200
        runs = every_third(len(data))
        expected = [scribyte.render(data, 16, runs, form=form)
                    for form in ("lines", "moves")]
        with mock.patch.object(scribyte, "_DIRECT_LIMIT", 1000):
            self.assertEqual([scribyte.render(data, 16, runs, form=form)
                              for form in ("lines", "moves")], expected)
        self.assertEqual(expected[1], reference(data, 16, runs))

    def test_moves_at_and_past_int_max(self):
        big = mmap.mmap(-1, 2**31, prot=mmap.PROT_READ)
        self.addCleanup(big.close)
        view = memoryview(big)
        self.addCleanup(view.release)
        with self.assertRaisesRegex(OverflowError, "2147483648 bytes: the "
                                    "moves form counts at most 2147483647"):
            scribyte.render(view)


def available_memory():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


class HugeTest(unittest.TestCase):
    """A dump longer than 4 GiB, held in memory whole (run alone)."""

    def test_lines_past_4_gib(self):
        rows = 210 * 10**6  # 21 bytes a row at width 1: 4.41e9 bytes
        size = 21 * rows
        need = size + rows + (1 << 30)
        if available_memory() < need:
            self.skipTest("%.1f GB of memory needed, %.1f GB available"
                          % (need / 1e9, available_memory() / 1e9))
        data = ALL_BYTES * (rows // 256) + ALL_BYTES[:rows % 256]
        drawn = scribyte.render(data, 1, form="lines", color=False)
        self.assertEqual(len(drawn), size)
        chars = bytes(b if 0x20 <= b <= 0x7E else 0x2E for b in range(256))

        def line(index):
            value = index % 256
            return b"0x%08X: %02X | %c |\n" % (index, value, chars[value])

        picks = [0, 1, rows - 1] + [random.randrange(rows) for _ in range(2000)]
        picks += [at // 21 + d for at in (2**31, 2**32) for d in (-1, 0, 1)]
        for index in picks:
            self.assertEqual(drawn[21 * index:21 * index + 21], line(index),
                             index)
        del drawn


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
        # Installed once: the debuggers read the site folder too.
        self.assertFalse(os.path.exists(
            os.path.join(prefix, "share", "scribyte", "python")))
        for where in (site_folder(prefix),):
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

    def test_in_the_users_and_the_local_library_folders(self):
        # After the loader, ~/.local/lib (an install into ~/.local, which
        # the loader does not search) is looked in.
        home = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, home)
        os.makedirs(os.path.join(home, ".local", "lib"))
        place = os.path.join(home, ".local", "lib", scribyte.SONAME)
        os.symlink(os.environ["SCRIBYTE_DRAW_LIBRARY"], place)
        done = self.run_python(self.module_copy(), HOME=home)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), place)

    def test_the_loader_comes_before_the_install_prefix(self):
        # An installed module's prefix holds no library here: the one on
        # the loader's path is taken before that place is tried.
        folder = self.module_copy()
        with open(os.path.join(folder, "scribyte", "_prefix.py"), "w") as f:
            f.write('PREFIX = "../nowhere"\nLIBDIR = "lib/{multiarch}"\n')
        done = self.run_python(folder, LD_LIBRARY_PATH=os.path.dirname(
            os.environ["SCRIBYTE_DRAW_LIBRARY"]))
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
        if os.path.exists(os.path.join("/usr/local/lib", scribyte.SONAME)):
            self.skipTest("the library is installed in /usr/local/lib")
        folder = self.module_copy()
        home = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, home)
        with open(os.path.join(folder, "scribyte", "_prefix.py"), "w") as f:
            f.write('PREFIX = "../prefix"\nLIBDIR = "lib/{multiarch}"\n')
        done = self.run_python(folder, HOME=home)
        self.assertNotEqual(done.returncode, 0)
        beside = os.path.join(folder, "scribyte", scribyte.SONAME)
        multiarch = sysconfig.get_config_var("MULTIARCH") or ""
        in_prefix = os.path.normpath(os.path.join(
            folder, "prefix", "lib", multiarch, scribyte.SONAME))
        self.assertRegex(done.stderr, (
            r"OSError: cannot load libscribyte-draw\.so\.1; looked in: "
            r"%s \(no such file\); the loader's search path "
            r"\(libscribyte-draw\.so\.1\) \([^\n]*?\); %s \(no such file\); "
            r"%s \(no such file\); %s \(no such file\); "
            r"set SCRIBYTE_DRAW_LIBRARY to its path") % tuple(
                re.escape(p) for p in (
                    beside, in_prefix,
                    os.path.join(home, ".local", "lib", scribyte.SONAME),
                    os.path.join("/usr/local/lib", scribyte.SONAME))))


class InstallTest(unittest.TestCase):
    """The package as cmake --install and pip put it."""

    def python(self, *arguments, executable=sys.executable, cwd="/",
               **environment):
        env = {k: v for k, v in os.environ.items()
               if k not in ("SCRIBYTE_DRAW_LIBRARY", "LD_LIBRARY_PATH",
                            "PYTHONPATH")}
        env.update(environment)
        return subprocess.run([executable] + list(arguments), env=env,
                              cwd=cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True,
                              timeout=300)

    def prefix(self):
        prefix = os.environ.get("SCRIBYTE_PREFIX")
        if not prefix:
            self.skipTest("this build has no install rules")
        return prefix

    def test_the_site_folder_is_on_the_interpreters_own_path(self):
        # For its own prefix, and /usr/local on Debian, the folder the
        # install rules name is one the interpreter reads with no
        # environment at all (-I).
        prefixes = [sys.base_prefix]
        if os.path.isfile("/etc/debian_version") and \
                sys.base_prefix == "/usr":
            prefixes.append("/usr/local")
        done = self.python("-I", "-c", "import sys; print(repr(sys.path))")
        path = eval(done.stdout)
        for prefix in prefixes:
            with self.subTest(prefix):
                self.assertIn(site_folder(prefix), path)

    def test_the_users_base_gets_a_folder_the_interpreter_reads(self):
        # --prefix ~/.local: the user's site folder, which the interpreter
        # reads once it exists (here a user base of our own).
        if sys.prefix != sys.base_prefix:
            self.skipTest("a virtual environment reads no user site")
        base = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, base)
        script = os.path.join(HERE, os.pardir, os.pardir, "cmake",
                              "python_site.py")
        done = self.python(script, base, PYTHONUSERBASE=base)
        self.assertEqual(done.returncode, 0, done.stderr)
        folder = done.stdout.strip()
        self.assertTrue(folder.startswith(base + os.sep), folder)
        os.makedirs(folder)
        done = self.python("-c", "import sys; print(repr(sys.path))",
                           PYTHONUSERBASE=base)
        self.assertIn(folder, eval(done.stdout))

    def test_installed_into_the_site_folder(self):
        # _prefix.py leads from the package to the prefix and its library,
        # relative and without an architecture's name, as no installed
        # Python file has one.
        prefix = self.prefix()
        package = os.path.join(site_folder(prefix), "scribyte")
        self.assertTrue(os.path.isfile(os.path.join(package, "__init__.py")))
        namespace = {}
        with open(os.path.join(package, "_prefix.py")) as written:
            exec(written.read(), namespace)
        self.assertFalse(os.path.isabs(namespace["PREFIX"]))
        self.assertEqual(os.path.realpath(os.path.join(package, namespace["PREFIX"])),
                         os.path.realpath(prefix))
        multiarch = sysconfig.get_config_var("MULTIARCH")
        for name in os.listdir(package):
            if multiarch and name.endswith(".py"):
                with open(os.path.join(package, name)) as source:
                    self.assertFalse(multiarch in source.read(),
                                     "%s names %s" % (name, multiarch))
        done = self.python("-c", "import scribyte; scribyte.render(b'x'); "
                           "print(scribyte._library().dll._name)",
                           PYTHONPATH=site_folder(prefix))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.samefile(done.stdout.strip(), os.path.join(
            prefix, os.environ["SCRIBYTE_LIBDIR"], scribyte.SONAME)))

    def test_a_clone_in_the_working_folder_does_not_hide_it(self):
        # From the folder that holds a clone named scribyte, the import
        # finds the installed package, not the clone as a namespace.
        prefix = self.prefix()
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        clone = os.path.join(folder, "scribyte")
        for part in ("python/scribyte", "include", "src", "gdb"):
            os.makedirs(os.path.join(clone, part))
        shutil.copy(scribyte.__file__, os.path.join(clone, "python",
                                                    "scribyte"))
        done = self.python("-c", "import scribyte; scribyte.render(b'x'); "
                           "print(scribyte.__file__)", cwd=folder,
                           PYTHONPATH=site_folder(prefix))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(os.path.realpath(done.stdout.strip()),
                         os.path.realpath(os.path.join(
                             site_folder(prefix), "scribyte", "__init__.py")))

    def test_pip_installs_the_source_folder_into_a_venv(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        venv = os.path.join(folder, "venv")
        made = self.python("-m", "venv", venv)
        if made.returncode != 0:
            if os.environ.get("SCRIBYTE_STRICT_TESTS"):
                self.fail("python3 -m venv failed (Debian: python3-venv):\n"
                          + made.stderr)
            self.skipTest("no venv with pip here: " + made.stderr.strip())
        # A copy of python/, as pip would see a fresh checkout's (the
        # version comes from the project() line of the CMakeLists.txt
        # above it).
        source = os.path.join(folder, "checkout", "python")
        shutil.copytree(os.path.join(HERE, os.pardir, os.pardir, "python"),
                        source, ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copy(os.path.join(HERE, os.pardir, os.pardir, "CMakeLists.txt"),
                    os.path.join(folder, "checkout"))
        python = os.path.join(venv, "bin", "python")
        done = self.python("-m", "pip", "install", "--no-build-isolation",
                           "--no-index", source, executable=python,
                           PIP_DISABLE_PIP_VERSION_CHECK="1")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        probe = ("import scribyte; print(scribyte.__file__); "
                 "print(scribyte.text(b'Hi!', 4), end='')")
        library = os.environ["SCRIBYTE_DRAW_LIBRARY"]
        # The library installed into ~/.local (a home of our own).
        home = os.path.join(folder, "home")
        os.makedirs(os.path.join(home, ".local", "lib"))
        os.symlink(library, os.path.join(home, ".local", "lib", scribyte.SONAME))
        for name, environment in [
                ("named", dict(SCRIBYTE_DRAW_LIBRARY=library)),
                ("on the loader's path",
                 dict(LD_LIBRARY_PATH=os.path.dirname(library))),
                ("in ~/.local/lib", dict(HOME=home))]:
            with self.subTest(name):
                done = self.python("-c", probe, executable=python,
                                   **environment)
                self.assertEqual(done.returncode, 0, done.stderr)
                where, drawn = done.stdout.split("\n", 1)
                self.assertTrue(where.startswith(venv + os.sep), where)
                self.assertEqual(drawn, python_lines.lines(b"Hi!", 4))
        listed = self.python("-m", "pip", "show", "-f", "scribyte",
                             executable=python)
        self.assertIn("scribyte/__init__.py", listed.stdout)
        self.assertIn("\nVersion: %s\n" % os.environ["SCRIBYTE_VERSION"],
                      listed.stdout)
        self.assertNotIn("_prefix", listed.stdout)
        self.assertNotIn("build_backend", listed.stdout)


if __name__ == "__main__":
    unittest.main()
